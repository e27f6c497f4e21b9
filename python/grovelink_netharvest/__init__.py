"""Run grovelink and netharvest from Python.

    from grovelink_netharvest import cluster, harvest

cluster() runs a hierarchical cluster analysis of a numpy array (or of
sequences) and returns a ClusterResult of numpy arrays, with cut(k),
linkage_matrix() and leaves_list() for scipy and plot() for a dendrogram
picture. harvest()
collects a training run's numbers as a Harvest of six named arrays. Both find
the built library by argument, environment variable (GROVELINK_LIBRARY,
NETHARVEST_LIBRARY), the libraries installed with the package, or the
checkout's build folders; see find_library.

The command line: python3 -m grovelink_netharvest --help
"""

from .folder_lock import FolderInUse
from .grovelink import MEASURES, METHODS, ClusterResult, ClusterWarning, cluster, read_job
from .library import CallInterrupted, LibraryNotFound, LibraryNotLoaded, Main1Failed, find_library
from .netharvest import Harvest, HarvestFailed, harvest
from .version import __version__

__all__ = ["cluster", "read_job", "ClusterResult", "ClusterWarning", "METHODS", "MEASURES", "harvest", "Harvest",
           "HarvestFailed", "find_library", "LibraryNotFound", "LibraryNotLoaded", "Main1Failed", "CallInterrupted",
           "FolderInUse", "__version__"]
