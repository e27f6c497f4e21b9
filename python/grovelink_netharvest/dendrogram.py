"""Dendrogram pictures of a grovelink job, drawn with matplotlib.

The tree is the library's own dendrogram over the top-level clusters: the
leaves stand in leaf order at x = 1 to top_count, a merged cluster at the
midpoint of its two parts, as the dendrogram file places them; the heights
are the merge heights at full precision. A leaf that is one object is
labelled with the object's number (or its name from `labels`); a leaf that
is a contracted cluster of several objects with its top-level cluster
number and its object count, and its link starts at the height at which the
cluster was formed, not at 0: below that a dotted stub carries a mark at the
height of each merge inside it, as scipy's show_contracted marks them. The
clusters at cluster_count are coloured (leaves, labels and the links beneath
the cut), and the cut itself is a dashed line between the merge that leaves
cluster_count clusters and the next one.
"""

import numpy as np

# Distinct colours that stay apart on white, for the clusters at the cut.
COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf",
           "#bcbd22", "#7f7f7f"]
ABOVE_CUT = "#444444"

# Beyond this many leaves the labels are left out: they could not be read.
MOST_LABELLED_LEAVES = 120


def _matplotlib():
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise ImportError("drawing a dendrogram needs matplotlib (Debian: apt-get install python3-matplotlib; "
                          "pip: the package's [plot] extra)") from None
    import matplotlib.figure
    return matplotlib


def _leaf_count(result):
    return len(result.dendrogram) + 1


def _top_level_numbers(result):
    """The top-level cluster number of every object (from 1): the clusters
    that exist when leaf_count clusters are left, numbered in the order of
    their lowest objects."""
    return result.cut(_leaf_count(result))


def _tree(result):
    """The polylines of the tree over the top-level clusters, with the
    merge heights at full precision: a list of (step, receiving object,
    four (x, height) points), one per merge among the top-level clusters in
    merge order, and per top-level cluster (from 1) the heights of the
    merges inside it in merge order."""
    n = result.object_count
    leaf_count = _leaf_count(result)
    first_step = n - leaf_count + 1  # the first merge among the top-level clusters, from 1
    top_level = _top_level_numbers(result)
    heights = result.heights
    inside = [[] for _ in range(leaf_count + 1)]
    for step in range(first_step - 1):
        inside[top_level[result.merges[step][0] - 1]].append(float(heights[step]))
    x = np.zeros(leaf_count + 1)
    x[result.leaf_order[:leaf_count]] = np.arange(1, leaf_count + 1)
    # A contracted cluster stands where it was formed.
    height = np.array([merges[-1] if merges else 0.0 for merges in inside])
    lines = []
    for step in range(first_step, n):
        receiving, absorbed = (int(obj) for obj in result.merges[step - 1])
        a, b = top_level[receiving - 1], top_level[absorbed - 1]
        merged_at = float(heights[step - 1])
        points = np.array([(x[a], height[a]), (x[a], merged_at), (x[b], merged_at), (x[b], height[b])])
        lines.append((step, receiving, points))
        height[a] = merged_at
        x[a] = (x[b] + x[a]) * 0.5
    return lines, inside


def _leaves(result, labels):
    """(label, lowest object) of each top-level cluster, by cluster number."""
    if result.top_clusters:
        clusters = result.top_clusters
    else:  # top_count beyond n: the leaves are the objects themselves
        clusters = [np.array([obj]) for obj in range(1, result.object_count + 1)]

    def name(obj):
        return str(labels[obj - 1]) if labels is not None else str(obj)

    if all(len(members) == 1 for members in clusters):
        return [(name(int(members[0])), int(members[0])) for members in clusters]
    return [(name(int(members[0])) if len(members) == 1 else f"{number}\n({len(members)})", int(members.min()))
            for number, members in enumerate(clusters, 1)]


def _checked_labels(result, labels):
    if labels is None:
        return None
    if isinstance(labels, (str, bytes)) or not hasattr(labels, "__len__"):
        raise TypeError(f"labels must be a sequence of one name per object, not {type(labels).__name__}")
    labels = list(labels)
    if len(labels) != result.object_count:
        raise ValueError(f"labels: {len(labels)} names for {result.object_count} objects")
    return labels


def _cut_height(result):
    """Between the merge that leaves cluster_count clusters and the next."""
    heights = result.heights
    k = result.cluster_count
    last_inside = heights[len(heights) - k]  # step n - k
    if k == 1:
        return last_inside + 0.04 * max(abs(last_inside), 1e-12)
    return (last_inside + heights[len(heights) - k + 1]) / 2


def draw_dendrogram(result, path=None, title=None, *, ax=None, labels=None):
    """Draws `result`'s dendrogram into the file `path` (returning the path),
    into the axes `ax` (returning them), or, given neither, into
    matplotlib.pyplot's current axes (returning them)."""
    if len(result.dendrogram) == 0:
        raise ValueError(f"top_count: the dendrogram is empty for top_count {result.top_count}; "
                         f"a picture needs 2 or more top-level clusters")
    if path is not None and ax is not None:
        raise TypeError("plot: give a path to write or ax to draw into, not both")
    labels = _checked_labels(result, labels)
    matplotlib = _matplotlib()
    leaf_count = _leaf_count(result)
    figure = None
    if ax is not None:
        axes = ax
    elif path is not None:
        # A figure of its own, drawn without pyplot: the caller's backend
        # and figures are left alone.
        figure = matplotlib.figure.Figure(figsize=(min(max(8.0, 0.32 * leaf_count + 2.5), 24.0), 6.0), dpi=110)
        axes = figure.subplots()
    else:
        import matplotlib.pyplot
        axes = matplotlib.pyplot.gca()
    _draw(result, axes, title, labels)
    if figure is not None:
        figure.tight_layout()
        figure.savefig(path)
        return path
    return axes


def _draw(result, axes, title, labels):
    leaf_count = _leaf_count(result)
    n = result.object_count
    k = result.cluster_count
    cut_inside_leaves = not (1 <= k <= leaf_count) or len(result.membership) != n
    clusters_at_cut = None if cut_inside_leaves else result.cut(k)

    def colour_of(obj):
        return ABOVE_CUT if clusters_at_cut is None else COLOURS[(clusters_at_cut[obj - 1] - 1) % len(COLOURS)]

    width = 1.6 if leaf_count <= 60 else 1.0
    lines, inside = _tree(result)
    for step, receiving, points in lines:
        below_cut = clusters_at_cut is not None and step <= n - k
        axes.plot(points[:, 0], points[:, 1], color=colour_of(receiving) if below_cut else ABOVE_CUT,
                  linewidth=width, solid_joinstyle="miter")

    leaves = _leaves(result, labels)
    ordered = [(number,) + leaves[number - 1] for number in result.leaf_order[:leaf_count].tolist()]
    positions = np.arange(1, leaf_count + 1)
    for position, (number, _, lowest) in zip(positions, ordered):
        if inside[number]:  # a contracted cluster: its inner merges on a dotted stub
            axes.plot([position, position], [0.0, inside[number][-1]], color=colour_of(lowest), linewidth=0.8,
                      linestyle=":")
            axes.plot(np.full(len(inside[number]), position), inside[number], linestyle="none", marker="o",
                      markersize=2.5, color=colour_of(lowest))
    axes.scatter(positions, np.zeros(leaf_count), s=18 if leaf_count <= 60 else 6, zorder=3,
                 c=[colour_of(lowest) for _, _, lowest in ordered])
    every_leaf_is_an_object = all("\n" not in label for _, label, _ in ordered)
    if leaf_count <= MOST_LABELLED_LEAVES:
        axes.set_xticks(positions)
        longest = max(len(label) for _, label, _ in ordered)
        upright = leaf_count <= 40 and longest <= 4 or not every_leaf_is_an_object
        axes.set_xticklabels([label for _, label, _ in ordered], fontsize=9 if leaf_count <= 40 else 7,
                             rotation=0 if upright else 90)
        for tick, (_, _, lowest) in zip(axes.get_xticklabels(), ordered):
            tick.set_color(colour_of(lowest))
        axes.tick_params(axis="x", length=0, pad=4)
        axes.set_xlabel("object" if every_leaf_is_an_object
                        else "top-level cluster and (its number of objects), in leaf order")
    else:
        axes.set_xticks([])
        axes.set_xlabel(f"{leaf_count} leaves, too many to label (a smaller top_count labels them)")
    axes.set_xlim(0.5, leaf_count + 0.5)

    drawn = np.concatenate([points[:, 1] for _, _, points in lines])
    top = float(np.max(drawn))
    if clusters_at_cut is not None:
        height = _cut_height(result)
        top = max(top, height)
        axes.axhline(height, color="#555555", linestyle="--", linewidth=1)
        axes.annotate(f"cut: {k} cluster{'s' if k != 1 else ''}", xy=(1.0, height), xycoords=("axes fraction", "data"),
                      xytext=(-4, 3), textcoords="offset points", ha="right", va="bottom", fontsize=9,
                      color="#555555")
    bottom = min(0.0, float(np.min(drawn)))
    axes.set_ylim(bottom, bottom + (top - bottom) * 1.08 if top > bottom else bottom + 1.0)
    axes.set_ylabel("merge distance")
    axes.grid(axis="y", color="#e4e4e4")
    axes.set_axisbelow(True)
    for side in ("top", "right"):
        axes.spines[side].set_visible(False)

    if title is None:
        title = f"{result.method_title}, {result.measure_title}, n = {n}"
        if leaf_count < n:
            title += f", {leaf_count} top-level clusters"
        if cut_inside_leaves and len(result.membership) == n:
            title += f"\n(the cut at {k} clusters lies inside the top-level clusters)"
    axes.set_title(title)
