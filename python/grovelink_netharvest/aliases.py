"""The types the package's signatures share."""

import os
from typing import Union

import numpy as np
import numpy.typing as npt

# A path as the functions take it: text or a path object.
PathArgument = Union[str, "os.PathLike[str]"]

IntArray = npt.NDArray[np.int64]
FloatArray = npt.NDArray[np.float64]
