"""Downloads in window "main" land in the desktop's Downloads folder (else $HOME/Downloads) under the name
the web view proposes ("download" when it proposes none), numbered when that name is taken and shortened
when the file system cannot hold it, and never replace a file that is there."""

import os
import tempfile
import unittest

from harness import wait_until
from pomelark_case import PomelarkCase, page


def content_of(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return None


def attachment(name, content):
    return {"content_type": "application/octet-stream",
            "headers": {"Content-Disposition": f'attachment; filename="{name}"'}, "body": content}


# The web view writes a download under its name with this added, then renames it.
PARTIAL_SUFFIX = ".wkdownload"


class Downloads(PomelarkCase):
    def test_downloads_land_in_the_downloads_folder_under_free_names(self):
        home = tempfile.TemporaryDirectory(prefix="pomelark-home-")
        self.addCleanup(home.cleanup)
        downloads = os.path.join(home.name, "Downloads")
        os.mkdir(downloads)
        with open(os.path.join(downloads, "report.pdf"), "wb") as mine:
            mine.write(b"the user's own report")

        self.site.page("/files/invoice", **attachment("invoice.pdf", b"invoice"))
        self.site.page("/files/report", **attachment("report.pdf", b"new report"))
        self.site.page("/files/data", b"data", content_type="application/octet-stream")
        # A name that the web view suggests as empty, and one longer than the file system holds.
        self.site.page("/files/dots", **attachment("..", b"dots"))
        long_name = "r" * 296 + ".pdf"
        self.site.page("/files/long", **attachment(long_name, b"long"))
        self.site.page("/", page('<a id="invoice" href="/files/invoice">invoice</a>'
                                 '<a id="report" href="/files/report">report</a>'
                                 '<a id="data" href="/files/data" download="x.bin">x.bin</a>'
                                 '<a id="dots" href="/files/dots">dots</a>'
                                 '<a id="long" href="/files/long">long</a>'))
        program, loaded = self.start_loaded(home=home.name)
        # The name, the web view's suffix included, fits the folder's limit: the stem gives way.
        shortened = "r" * (os.pathconf(downloads, "PC_NAME_MAX") - len(PARTIAL_SUFFIX) - len(".pdf")) + ".pdf"

        cases = [
            ("an attachment", ["invoice"], {"invoice.pdf": b"invoice"}),
            ("an attachment whose name is taken", ["report"], {"report (1).pdf": b"new report"}),
            ("a link with a download name, clicked twice", ["data", "data"], {"x.bin": b"data", "x (1).bin": b"data"}),
            ("an attachment named '..'", ["dots"], {"download": b"dots"}),
            ("an attachment name of 300 bytes", ["long"], {shortened: b"long"}),
        ]
        for name, clicks, files in cases:
            with self.subTest(name):
                for element in clicks:
                    self.click(program, loaded, element)
                for file_name, content in files.items():
                    wait_until(lambda: content_of(os.path.join(downloads, file_name)) == content, 30,
                               lambda: f"{file_name} holds no {content!r}; the folder: {os.listdir(downloads)}")

        self.assertEqual(sorted(os.listdir(downloads)),
                         sorted(["invoice.pdf", "report (1).pdf", "report.pdf", "x (1).bin", "x.bin", "download",
                                 shortened]))
        self.assertEqual(content_of(os.path.join(downloads, "report.pdf")), b"the user's own report")

    def test_the_folder_the_desktop_names_receives_the_download(self):
        home = tempfile.TemporaryDirectory(prefix="pomelark-home-")
        self.addCleanup(home.cleanup)
        os.mkdir(os.path.join(home.name, ".config"))  # the program's XDG_CONFIG_HOME
        with open(os.path.join(home.name, ".config", "user-dirs.dirs"), "w", encoding="utf-8") as dirs:
            dirs.write('XDG_DESKTOP_DIR="$HOME/Bureau"\nXDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')
        self.site.page("/files/invoice", **attachment("invoice.pdf", b"invoice"))
        self.site.page("/", page('<a id="invoice" href="/files/invoice">invoice</a>'))
        program, loaded = self.start_loaded(home=home.name)

        self.click(program, loaded, "invoice")
        folder = os.path.join(home.name, "Téléchargements")
        wait_until(lambda: content_of(os.path.join(folder, "invoice.pdf")) == b"invoice", 30,
                   lambda: f"no invoice.pdf in {folder}; the home folder: {os.listdir(home.name)}")
        self.assertEqual(os.listdir(folder), ["invoice.pdf"])
        self.assertFalse(os.path.exists(os.path.join(home.name, "Downloads")), "no Downloads folder beside it")


if __name__ == "__main__":
    unittest.main()
