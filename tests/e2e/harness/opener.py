"""A stand-in `xdg-open`, first on PATH, that records each call's arguments and exits as told."""

import json
import os
import stat
import sys

SCRIPT = """#!{python}
import json, sys
with open({record!r}, "a") as record:
    record.write(json.dumps(sys.argv[1:]) + "\\n")
sys.exit({status})
"""


class StandInOpener:
    def __init__(self, directory, exit_status=0, name="xdg-open"):
        self.directory = directory
        self.record = os.path.join(directory, name + ".calls")
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, name)
        with open(path, "w") as script:
            script.write(SCRIPT.format(python=sys.executable, record=self.record, status=int(exit_status)))
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)

    def calls(self):
        """Each call's arguments, in call order."""
        if not os.path.exists(self.record):
            return []
        with open(self.record) as record:
            return [json.loads(line) for line in record if line.strip()]
