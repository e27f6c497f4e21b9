"""Dendrogram pictures of a grovelink job, drawn with matplotlib.

By default the tree is the library's own dendrogram over the top-level
clusters: the leaves stand in leaf order at x = 1 to top_count, a merged
cluster at the midpoint of its two parts, as the dendrogram file places
them; the heights are the merge heights at full precision. With scipy's
truncate_mode ("lastp" or "level") the tree is that of the linkage matrix,
laid out as scipy's dendrogram lays it out (the first of each row's two
clusters on the left), cut down as scipy cuts it.

A leaf that is one object is labelled with the object's number (or its name
from `labels`); a leaf that is a contracted cluster of several objects with
its object count (and, in the library's tree, its top-level cluster
number), and its link starts at the height at which the cluster was formed,
not at 0: below that a dotted stub carries a mark at the height of each
merge inside it, as scipy's show_contracted marks them. The clusters at
cluster_count are coloured (leaves, labels and the links beneath the cut),
and the cut itself is a dashed line between the merge that leaves
cluster_count clusters and the next one; with color_threshold, as in
scipy, the clusters formed below that height are coloured instead.
orientation puts the root at the top (the default), bottom, left or right.
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, Any, Dict, List, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from .library import check_integer

if TYPE_CHECKING:
    from .grovelink import ClusterResult

# Distinct colours that stay apart on white, for the clusters at the cut.
COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf",
           "#bcbd22", "#7f7f7f"]
ABOVE_CUT = "#444444"

# Beyond this many leaves the labels are left out: they could not be read.
MOST_LABELLED_LEAVES = 120

# scipy's dendrogram options.
TRUNCATE_MODES = (None, "lastp", "level")
ORIENTATIONS = ("top", "bottom", "left", "right")


class Link(NamedTuple):
    """One merge drawn: its step (from 1), the lowest object of the merged
    cluster, and four (x, height) points."""
    step: int
    lowest: int
    points: npt.NDArray[np.float64]


class Leaf(NamedTuple):
    """One leaf, in left-to-right order: its label, the lowest object in it,
    the heights of the merges inside it, in merge order, and the step (from
    1) of the last of them, 0 for one object."""
    label: str
    lowest: int
    inside: List[float]
    formed: int


class Layout(NamedTuple):
    links: List[Link]
    leaves: List[Leaf]


def _matplotlib() -> Any:
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise ImportError("drawing a dendrogram needs matplotlib (Debian: apt-get install python3-matplotlib; "
                          "pip: the package's [plot] extra)") from None
    import matplotlib.figure
    return matplotlib


def _object_name(obj: int, labels: Optional[List[Any]]) -> str:
    return str(labels[obj - 1]) if labels is not None else str(obj)


def _library_layout(result: ClusterResult, labels: Optional[List[Any]]) -> Layout:
    """The job's own dendrogram over its top-level clusters, in its leaf
    order, with the merge heights at full precision."""
    n = result.object_count
    leaf_count = len(result.dendrogram) + 1
    first_step = n - leaf_count + 1  # the first merge among the top-level clusters, from 1
    top_level = result.cut(leaf_count)
    heights = result.heights
    inside: List[List[float]] = [[] for _ in range(leaf_count + 1)]
    formed = [0] * (leaf_count + 1)
    for step in range(first_step - 1):
        cluster = top_level[result.merges[step][0] - 1]
        inside[cluster].append(float(heights[step]))
        formed[cluster] = step + 1
    x = np.zeros(leaf_count + 1)
    x[result.leaf_order[:leaf_count]] = np.arange(1, leaf_count + 1)
    # A contracted cluster stands where it was formed.
    height = np.array([merges[-1] if merges else 0.0 for merges in inside])
    links = []
    for step in range(first_step, n):
        receiving, absorbed = (int(obj) for obj in result.merges[step - 1])
        a, b = top_level[receiving - 1], top_level[absorbed - 1]
        merged_at = float(heights[step - 1])
        points = np.array([(x[a], height[a]), (x[a], merged_at), (x[b], merged_at), (x[b], height[b])])
        links.append(Link(step, receiving, points))
        height[a] = merged_at
        x[a] = (x[b] + x[a]) * 0.5

    if result.top_clusters:
        clusters = result.top_clusters
    else:  # top_count beyond n: the leaves are the objects themselves
        clusters = [np.array([obj]) for obj in range(1, n + 1)]
    every_leaf_is_an_object = all(len(members) == 1 for members in clusters)
    leaves = []
    for number in result.leaf_order[:leaf_count].tolist():
        members = clusters[number - 1]
        label = _object_name(int(members[0]), labels) if len(members) == 1 else f"{number}\n({len(members)})"
        if every_leaf_is_an_object:
            label = _object_name(int(members[0]), labels)
        leaves.append(Leaf(label, int(members.min()), inside[number], formed[number]))
    return Layout(links, leaves)


def _scipy_layout(result: ClusterResult, truncate_mode: str, p: int, labels: Optional[List[Any]]) -> Layout:
    """The tree of the linkage matrix as scipy's dendrogram draws it with
    `truncate_mode`: "lastp" keeps the last p merges (p leaves), "level" the
    merges at most p levels below the root. Walked without recursion."""
    n = result.object_count
    matrix = result.linkage_matrix()
    children = matrix[:, :2].astype(np.int64)
    heights = matrix[:, 2]
    lowest = np.empty(2 * n - 1, dtype=np.int64)
    lowest[:n] = np.arange(1, n + 1)
    for row in range(n - 1):
        lowest[n + row] = min(lowest[children[row, 0]], lowest[children[row, 1]])
    root = 2 * n - 2
    shown = np.zeros(2 * n - 1, dtype=bool)  # the merges drawn as links
    if truncate_mode == "lastp":
        shown[2 * n - p:] = True  # the last p - 1 merges
    else:
        depth = np.zeros(2 * n - 1, dtype=np.int64)
        for node in range(root, n - 1, -1):  # a parent's row comes after its children's
            if depth[node] <= p:
                shown[node] = True
                depth[children[node - n]] = depth[node] + 1
    if not shown[root]:
        raise ValueError(f"p: truncate_mode {truncate_mode!r} with p = {p} leaves no merge to draw")
    # Leaves in scipy's order, each row's first cluster on the left.
    leaves: List[Leaf] = []
    positions: Dict[int, float] = {}
    order: List[int] = []  # the merges drawn
    walk = [root]
    while walk:
        node = walk.pop()
        if node < n or not shown[node]:
            leaves.append(_contracted_leaf(node, n, children, heights, lowest, labels))
            positions[node] = float(len(leaves))
            continue
        order.append(node)
        walk.extend(children[node - n][::-1].tolist())
    x = np.zeros(2 * n - 1)
    height = np.zeros(2 * n - 1)
    links = []
    for node in sorted(order):  # children before parents: merge order
        first, second = children[node - n].tolist()
        for child in (first, second):
            if child in positions:
                x[child] = positions[child]
                height[child] = heights[child - n] if child >= n else 0.0
        merged_at = float(heights[node - n])
        points = np.array([(x[first], height[first]), (x[first], merged_at), (x[second], merged_at),
                           (x[second], height[second])])
        links.append(Link(node - n + 1, int(lowest[node]), points))
        x[node] = (x[first] + x[second]) * 0.5
        height[node] = merged_at
    return Layout(links, leaves)


def _contracted_leaf(node: int, n: int, children: npt.NDArray[np.int64], heights: npt.NDArray[np.float64],
                     lowest: npt.NDArray[np.int64], labels: Optional[List[Any]]) -> Leaf:
    """A leaf that is one object, or a cluster (a node of the linkage
    matrix) drawn contracted, with the heights of the merges inside it."""
    if node < n:
        return Leaf(_object_name(node + 1, labels), node + 1, [], 0)
    rows = []
    stack = [node]
    while stack:
        inner = stack.pop()
        rows.append(inner - n)
        stack.extend(child for child in children[inner - n].tolist() if child >= n)
    rows.sort()
    return Leaf(f"({len(rows) + 1})", int(lowest[node]), [float(heights[row]) for row in rows], node - n + 1)


def _checked_labels(result: ClusterResult, labels: Optional[Sequence[Any]]) -> Optional[List[Any]]:
    if labels is None:
        return None
    if isinstance(labels, (str, bytes)) or not hasattr(labels, "__len__"):
        raise TypeError(f"labels must be a sequence of one name per object, not {type(labels).__name__}")
    names = list(labels)
    if len(names) != result.object_count:
        raise ValueError(f"labels: {len(names)} names for {result.object_count} objects")
    return names


def _cut_height(result: ClusterResult) -> float:
    """Between the merge that leaves cluster_count clusters and the next."""
    heights = result.heights
    k = result.cluster_count
    last_inside = float(heights[len(heights) - k])  # step n - k
    if k == 1:
        return last_inside + 0.04 * max(abs(last_inside), 1e-12)
    return (last_inside + float(heights[len(heights) - k + 1])) / 2


def _checked_options(truncate_mode: Optional[str], p: int, orientation: str,
                     color_threshold: Optional[float]) -> Tuple[Optional[str], int, str, Optional[float]]:
    if truncate_mode not in TRUNCATE_MODES:
        raise ValueError(f"truncate_mode: {truncate_mode!r} is not one of None, 'lastp', 'level'")
    p = check_integer(p, "p", 0)
    if orientation not in ORIENTATIONS:
        raise ValueError(f"orientation: {orientation!r} is not one of {', '.join(map(repr, ORIENTATIONS))}")
    if color_threshold is not None:
        if isinstance(color_threshold, bool) or not isinstance(color_threshold, (int, float, np.number)):
            raise TypeError(f"color_threshold must be a number, not {type(color_threshold).__name__}")
        if math.isnan(float(color_threshold)):
            raise ValueError("color_threshold: nan is not a height")
        color_threshold = float(color_threshold)
    return truncate_mode, p, orientation, color_threshold


def draw_dendrogram(result: ClusterResult, path: Union[str, Any, None] = None, title: Optional[str] = None, *,
                    ax: Any = None, labels: Optional[Sequence[Any]] = None, truncate_mode: Optional[str] = None,
                    p: int = 30, orientation: str = "top", color_threshold: Optional[float] = None) -> Any:
    """Draws `result`'s dendrogram into the file `path` (returning the path),
    into the axes `ax` (returning them), or, given neither, into
    matplotlib.pyplot's current axes (returning them)."""
    truncate_mode, p, orientation, color_threshold = _checked_options(truncate_mode, p, orientation,
                                                                      color_threshold)
    if truncate_mode is None and len(result.dendrogram) == 0:
        raise ValueError(f"top_count: the dendrogram is empty for top_count {result.top_count}; "
                         f"a picture needs 2 or more top-level clusters (or truncate_mode='lastp' with p >= 2)")
    if path is not None and ax is not None:
        raise TypeError("plot: give a path to write or ax to draw into, not both")
    names = _checked_labels(result, labels)
    if truncate_mode is None:
        layout = _library_layout(result, names)
    else:
        # scipy takes p = 0 (and, for lastp, p beyond n) as every object.
        whole = truncate_mode == "lastp" and (p == 0 or p > result.object_count)
        layout = _scipy_layout(result, truncate_mode, result.object_count if whole else p, names)
    matplotlib = _matplotlib()
    leaf_count = len(layout.leaves)
    figure = None
    if ax is not None:
        axes = ax
    elif path is not None:
        # A figure of its own, drawn without pyplot: the caller's backend
        # and figures are left alone.
        long_side = min(max(8.0, 0.32 * leaf_count + 2.5), 24.0)
        size = (long_side, 6.0) if orientation in ("top", "bottom") else (8.0, max(6.0, long_side * 0.6))
        figure = matplotlib.figure.Figure(figsize=size, dpi=110)
        axes = figure.subplots()
    else:
        import matplotlib.pyplot as pyplot
        axes = pyplot.gca()
    _draw(result, layout, axes, title, orientation, color_threshold, truncate_mode is None)
    if figure is not None:
        figure.tight_layout()
        figure.savefig(path)
        return path
    return axes


def _clusters_coloured(result: ClusterResult, color_threshold: Optional[float]) -> Tuple[Optional[int], bool]:
    """How many clusters are coloured (None for none) and whether the cut
    is drawn as a line: the job's cluster_count, or, given a
    color_threshold, the clusters formed by the merges below it."""
    n = result.object_count
    if color_threshold is None:
        k = result.cluster_count
        if not 1 <= k <= n or len(result.membership) != n:
            return None, False
        return k, True
    below = result.heights < color_threshold
    # The merges before the first one at or above the threshold.
    merged = int(np.argmin(below)) if not below.all() else len(below)
    return (n - merged if merged else None), False


def _draw(result: ClusterResult, layout: Layout, axes: Any, title: Optional[str], orientation: str,
          color_threshold: Optional[float], library_tree: bool) -> None:
    links, leaves = layout
    leaf_count = len(leaves)
    n = result.object_count
    k, cut_line = _clusters_coloured(result, color_threshold)
    clusters = None if k is None else result.cut(k)
    # The cut lies below the top-level clusters' own links, inside them.
    if cut_line and k is not None and k > leaf_count and library_tree:
        cut_line = False
    upright = orientation in ("top", "bottom")

    def colour_of(obj: int) -> str:
        return ABOVE_CUT if clusters is None else COLOURS[(int(clusters[obj - 1]) - 1) % len(COLOURS)]

    def leaf_colour(leaf: Leaf) -> str:
        """A contracted cluster formed above the cut holds several clusters."""
        return colour_of(leaf.lowest) if k is not None and leaf.formed <= n - k else ABOVE_CUT

    def line(positions: Any, heights: Any, **style: Any) -> None:
        if upright:
            axes.plot(positions, heights, **style)
        else:
            axes.plot(heights, positions, **style)

    width = 1.6 if leaf_count <= 60 else 1.0
    for step, lowest, points in links:
        below_cut = clusters is not None and k is not None and step <= n - k
        line(points[:, 0], points[:, 1], color=colour_of(lowest) if below_cut else ABOVE_CUT, linewidth=width,
             solid_joinstyle="miter")

    positions = np.arange(1, leaf_count + 1)
    for position, leaf in zip(positions, leaves):
        if leaf.inside:  # a contracted cluster: its inner merges on a dotted stub
            line([position, position], [0.0, leaf.inside[-1]], color=leaf_colour(leaf), linewidth=0.8,
                 linestyle=":")
            line(np.full(len(leaf.inside), position), leaf.inside, linestyle="none", marker="o", markersize=2.5,
                 color=leaf_colour(leaf))
    dots = (positions, np.zeros(leaf_count)) if upright else (np.zeros(leaf_count), positions)
    axes.scatter(*dots, s=18 if leaf_count <= 60 else 6, zorder=3, c=[leaf_colour(leaf) for leaf in leaves])
    every_leaf_is_an_object = all(not leaf.inside for leaf in leaves)
    leaf_axis = axes.xaxis if upright else axes.yaxis
    set_leaf_limits, set_height_limits = (axes.set_xlim, axes.set_ylim) if upright else (axes.set_ylim, axes.set_xlim)
    set_height_label = axes.set_ylabel if upright else axes.set_xlabel
    set_leaf_label = axes.set_xlabel if upright else axes.set_ylabel
    if leaf_count <= MOST_LABELLED_LEAVES:
        leaf_axis.set_ticks(positions)
        longest = max(len(leaf.label) for leaf in leaves)
        level = not upright or (leaf_count <= 40 and longest <= 4) or not every_leaf_is_an_object
        # Beside the tree, a contracted cluster's number and count share a line.
        texts = [leaf.label if upright else leaf.label.replace("\n", " ") for leaf in leaves]
        leaf_axis.set_ticklabels(texts, fontsize=9 if leaf_count <= 40 else 7, rotation=0 if level else 90)
        for tick, leaf in zip(leaf_axis.get_ticklabels(), leaves):
            tick.set_color(leaf_colour(leaf))
        axes.tick_params(axis="x" if upright else "y", length=0, pad=4)
        if every_leaf_is_an_object:
            set_leaf_label("object")
        elif any("\n" in leaf.label for leaf in leaves):
            set_leaf_label("top-level cluster and (its number of objects), in leaf order")
        else:
            set_leaf_label("object, or (the number of objects) of a contracted cluster")
    else:
        leaf_axis.set_ticks([])
        set_leaf_label(f"{leaf_count} leaves, too many to label (a smaller top_count or p labels them)")
    if orientation == "left":
        leaf_axis.set_ticks_position("right")
        leaf_axis.set_label_position("right")
    elif orientation == "bottom":
        leaf_axis.set_ticks_position("top")
        leaf_axis.set_label_position("top")
    set_leaf_limits(0.5, leaf_count + 0.5)

    drawn = np.concatenate([points[:, 1] for _, _, points in links])
    top = float(np.max(drawn))
    if cut_line and clusters is not None:
        height = _cut_height(result)
        top = max(top, height)
        if upright:
            axes.axhline(height, color="#555555", linestyle="--", linewidth=1)
            axes.annotate(f"cut: {k} cluster{'s' if k != 1 else ''}", xy=(1.0, height),
                          xycoords=("axes fraction", "data"), xytext=(-4, 3), textcoords="offset points",
                          ha="right", va="bottom", fontsize=9, color="#555555")
        else:
            axes.axvline(height, color="#555555", linestyle="--", linewidth=1)
            axes.annotate(f"cut: {k} cluster{'s' if k != 1 else ''}", xy=(height, 1.0),
                          xycoords=("data", "axes fraction"), xytext=(3, -4), textcoords="offset points",
                          ha="left", va="top", fontsize=9, color="#555555", rotation=90)
    bottom = min(0.0, float(np.min(drawn)))
    limits = (bottom, bottom + (top - bottom) * 1.08 if top > bottom else bottom + 1.0)
    # The root at the bottom or on the left: the height axis runs the other way.
    set_height_limits(limits[::-1] if orientation in ("bottom", "left") else limits)
    set_height_label("merge distance")
    axes.grid(axis="y" if upright else "x", color="#e4e4e4")
    axes.set_axisbelow(True)
    for side in ("top", "right"):
        axes.spines[side].set_visible(False)

    if title is None:
        title = f"{result.method_title}, {result.measure_title}, n = {n}"
        if leaf_count < n:
            title += f", {leaf_count} leaves" if any("\n" not in leaf.label and leaf.inside for leaf in leaves) \
                else f", {leaf_count} top-level clusters"
        if color_threshold is None and not cut_line and len(result.membership) == n:
            title += f"\n(the cut at {result.cluster_count} clusters lies inside the top-level clusters)"
    axes.set_title(title)
