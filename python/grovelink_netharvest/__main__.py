import os
import sys

from .cli import main

# Named as it was invoked: python3 -m grovelink_netharvest.
sys.exit(main(prog=f"{os.path.basename(sys.executable) or 'python3'} -m grovelink_netharvest"))
