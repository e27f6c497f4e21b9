"""The package's version, the project's one version number: CMakeLists.txt
sets it, and tests/version_agrees.py checks that this copy and the one in
pyproject.toml say the same."""

__version__ = "1.0.0"
