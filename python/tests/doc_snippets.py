"""The runnable snippets of a document: fenced blocks opened with
"```sh tested" (bash) or "```pycon tested" (a doctest). test_docs runs
them all; the release's check (scripts/test.d/release.sh) runs the
README's shell blocks against the released wheel, and takes them from here
with nothing else of the tests:

    python3 doc_snippets.py DOCUMENT LANGUAGE     prints its LANGUAGE blocks
"""

import re
import sys
import textwrap
from pathlib import Path

# A fence may be indented (inside a list item); its lines lose that indent.
FENCE = re.compile(r"^( *)```(sh|pycon) tested\n(.*?)^\1```$", re.MULTILINE | re.DOTALL)


def tested_blocks(document):
    """(language, code) of each runnable block of `document`, in order."""
    return [(language, textwrap.dedent(code)) for _, language, code in FENCE.findall(Path(document).read_text())]


if __name__ == "__main__":
    document, wanted = sys.argv[1:3]
    for language, code in tested_blocks(document):
        if language == wanted:
            print(code)
