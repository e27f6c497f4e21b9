"""Dendrogram pictures of a grovelink job, drawn with matplotlib from the
library's own dendrogram polylines.

The leaves are the top-level clusters in leaf order. A leaf that is one
object is labelled with the object's number; otherwise with its top-level
cluster number and its object count. The clusters at cluster_count are
coloured (leaves, labels and the links beneath the cut), and the cut itself
is a dashed line between the merge that leaves cluster_count clusters and
the next one.
"""

import numpy as np

# Distinct colours that stay apart on white, for the clusters at the cut.
COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf",
           "#bcbd22", "#7f7f7f"]
ABOVE_CUT = "#444444"

# Beyond this many leaves the labels are left out: they could not be read.
MOST_LABELLED_LEAVES = 120


def _pyplot():
    try:
        import matplotlib
    except ImportError:
        raise ImportError("drawing a dendrogram needs matplotlib (Debian: apt-get install python3-matplotlib; "
                          "pip: the package's [plot] extra)") from None
    matplotlib.use("Agg")  # files only, no window
    import matplotlib.pyplot
    return matplotlib.pyplot


def _top_level_sides(result):
    """For each polyline of the dendrogram: the merge's step (from 1) and
    its receiving object. The polylines are the last top_count - 1 merges,
    in merge order."""
    n = result.object_count
    leaf_count = len(result.dendrogram) + 1
    first_step = n - leaf_count + 1
    return [(first_step + i, int(result.merges[first_step + i - 1][0])) for i in range(leaf_count - 1)]


def _leaves(result):
    """(label, lowest object) of each top-level cluster, by cluster number."""
    if result.top_clusters:
        clusters = result.top_clusters
    else:  # top_count beyond n: the leaves are the objects themselves
        clusters = [np.array([obj]) for obj in range(1, result.object_count + 1)]
    if all(len(members) == 1 for members in clusters):
        return [(str(int(members[0])), int(members[0])) for members in clusters]
    return [(f"{number}\n({len(members)})", int(members.min())) for number, members in enumerate(clusters, 1)]


def _cut_height(result):
    """Between the merge that leaves cluster_count clusters and the next."""
    heights = result.heights
    k = result.cluster_count
    last_inside = heights[len(heights) - k]  # step n - k
    if k == 1:
        return last_inside + 0.04 * max(abs(last_inside), 1e-12)
    return (last_inside + heights[len(heights) - k + 1]) / 2


def draw_dendrogram(result, path, title=None):
    """Draws `result`'s dendrogram to `path` and returns the path."""
    if len(result.dendrogram) == 0:
        raise ValueError(f"top_count: the dendrogram is empty for top_count {result.top_count}; "
                         f"a picture needs 2 or more top-level clusters")
    plt = _pyplot()
    leaf_count = len(result.dendrogram) + 1
    n = result.object_count
    k = result.cluster_count
    cut_inside_leaves = not (1 <= k <= leaf_count) or len(result.membership) != n
    clusters_at_cut = None if cut_inside_leaves else result.cut(k)

    def colour_of(obj):
        return ABOVE_CUT if clusters_at_cut is None else COLOURS[(clusters_at_cut[obj - 1] - 1) % len(COLOURS)]

    width = min(max(8.0, 0.32 * leaf_count + 2.5), 24.0)
    figure, axes = plt.subplots(figsize=(width, 6.0), dpi=110)
    for (step, receiving), polyline in zip(_top_level_sides(result), result.dendrogram):
        inside = clusters_at_cut is not None and step <= n - k
        axes.plot(polyline[:, 0], polyline[:, 1], color=colour_of(receiving) if inside else ABOVE_CUT,
                  linewidth=1.6 if leaf_count <= 60 else 1.0, solid_joinstyle="miter")

    leaves = _leaves(result)
    ordered = [leaves[number - 1] for number in result.leaf_order[:leaf_count].tolist()]
    positions = np.arange(1, leaf_count + 1)
    axes.scatter(positions, np.zeros(leaf_count), s=18 if leaf_count <= 60 else 6, zorder=3,
                 c=[colour_of(lowest) for _, lowest in ordered])
    every_leaf_is_an_object = all("\n" not in label for label, _ in ordered)
    if leaf_count <= MOST_LABELLED_LEAVES:
        axes.set_xticks(positions)
        axes.set_xticklabels([label for label, _ in ordered], fontsize=9 if leaf_count <= 40 else 7,
                             rotation=0 if leaf_count <= 40 or not every_leaf_is_an_object else 90)
        for tick, (_, lowest) in zip(axes.get_xticklabels(), ordered):
            tick.set_color(colour_of(lowest))
        axes.tick_params(axis="x", length=0, pad=4)
        axes.set_xlabel("object" if every_leaf_is_an_object
                        else "top-level cluster and (its number of objects), in leaf order")
    else:
        axes.set_xticks([])
        axes.set_xlabel(f"{leaf_count} leaves, too many to label (a smaller top_count labels them)")
    axes.set_xlim(0.5, leaf_count + 0.5)

    if clusters_at_cut is not None:
        height = _cut_height(result)
        axes.axhline(height, color="#555555", linestyle="--", linewidth=1)
        axes.annotate(f"cut: {k} cluster{'s' if k != 1 else ''}", xy=(1.0, height), xycoords=("axes fraction", "data"),
                      xytext=(-4, 3), textcoords="offset points", ha="right", va="bottom", fontsize=9,
                      color="#555555")
    heights = result.dendrogram[:, :, 1] if leaf_count > 1 else np.zeros(1)
    top = float(np.nanmax(np.where(np.isfinite(heights), heights, np.nan))) if np.isfinite(heights).any() else 1.0
    if clusters_at_cut is not None:
        top = max(top, _cut_height(result))
    axes.set_ylim(min(0.0, float(np.nanmin(heights))) if np.isfinite(heights).any() else 0.0, top * 1.08 or 1.0)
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
    figure.tight_layout()
    figure.savefig(path)
    plt.close(figure)
    return path
