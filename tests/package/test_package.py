"""What packaging/ makes of the Release tree of the packages (POMELARK_RELEASE_TREE): the tree that
`cmake --install` puts under a prefix, the .deb and the .rpm. Each holds exactly the expected files; the
desktop's own validators accept the desktop entry and the AppStream metadata, and the packaging
ecosystem's checkers (lintian, rpmlint, hardening-check) the packages; installed, the .deb gives a
program that the desktop starts from its entry and whose window it finds by the identifier, and removed,
it leaves nothing behind. Beside them, a Release tree configured with a packager's flags in the
environment takes them into its compiles and its link."""

import configparser
import glob
import gzip
import json
import os
import re
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Program, site_from_environment, wait_until  # noqa: E402
from pomelark_case import SITE, page, start_site, xdotool  # noqa: E402

TREE = os.environ.get("POMELARK_RELEASE_TREE", "")
INSTALLED_MARKER = os.environ.get("POMELARK_DEB_INSTALLED_MARKER", "")
PRODUCT_NAME = os.environ.get("POMELARK_PRODUCT_NAME", "")
VERSION = os.environ.get("POMELARK_APP_VERSION", "")
IDENTIFIER = os.environ.get("POMELARK_APP_IDENTIFIER", "")
PACKAGE = os.environ.get("POMELARK_PACKAGE_NAME", "")
DESCRIPTION = os.environ.get("POMELARK_APP_DESCRIPTION", "")
RPM_RELEASE = os.environ.get("POMELARK_RPM_RELEASE", "")
RPM_EPOCH = os.environ.get("POMELARK_RPM_EPOCH", "")
SITE_HOST = os.environ.get("POMELARK_SITE_HOST", "")
MAINTAINER = os.environ.get("POMELARK_MAINTAINER", "")
SOURCE_DIR = os.environ.get("POMELARK_SOURCE_DIR", "")

# On Linux the packages, the launcher and the software centre describe the program without the record's
# platform words.
SUMMARY = f"{PRODUCT_NAME}: a window on {SITE_HOST}"
HOMEPAGE = os.environ.get("POMELARK_SITE_ORIGIN", "") + "/"

INSTALLED_PROGRAM = "/usr/bin/pomelark"

# The hicolor folder of each PNG bundle icon, with the width and height of the icon in pixels.
ICON_FOLDERS = {"32x32": 32, "128x128": 128, "128x128@2": 256}


def run(*argv, env=None):
    """Standard output of `argv`, which must succeed."""
    result = subprocess.run(argv, capture_output=True, text=True, timeout=600, env=env)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}): {result.stdout}{result.stderr}")
    return result.stdout


def expected_files(prefix):
    share = f"{prefix}/share"
    return {f"{prefix}/bin/pomelark",
            f"{share}/applications/{IDENTIFIER}.desktop",
            f"{share}/metainfo/{IDENTIFIER}.metainfo.xml",
            f"{share}/doc/{PACKAGE}/copyright",
            f"{share}/doc/{PACKAGE}/changelog.gz",
            f"{share}/man/man1/pomelark.1.gz",
            *(f"{share}/icons/hicolor/{folder}/apps/{IDENTIFIER}.png" for folder in ICON_FOLDERS)}


def assert_linux_summary(case, text):
    case.assertEqual(text, SUMMARY)
    case.assertNotRegex(text, r"\b(macOS|Windows)\b")


def assert_valid_desktop_entry(case, path):
    validation = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True, timeout=60)
    case.assertEqual((validation.returncode, validation.stdout + validation.stderr), (0, ""))


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return dict(parser["Desktop Entry"])


def exec_arguments(value):
    """The arguments of a desktop entry's Exec value as freedesktop.org's desktop entry format reads them: string
    escapes first, then arguments split at spaces outside double quotes, in which a backslash escapes
    ", `, $ and itself; "%%" is a percent sign. (Field codes other than %% are not expected here.)"""
    value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m[1], m[1]), value)
    arguments, current, quoted, i = [], None, False, 0
    while i < len(value):
        char = value[i]
        if quoted and char == "\\" and value[i + 1:i + 2] in ('"', "`", "$", "\\"):
            current += value[i + 1]
            i += 1
        elif char == '"':
            quoted = not quoted
            current = current or ""
        elif char == " " and not quoted:
            if current is not None:
                arguments.append(current)
            current = None
        elif char == "%" and value[i + 1:i + 2] == "%":
            current = (current or "") + "%"
            i += 1
        else:
            current = (current or "") + char
        i += 1
    if quoted:
        raise AssertionError(f"unterminated quote in Exec: {value}")
    if current is not None:
        arguments.append(current)
    return arguments


def with_folders(files):
    """`files` and every folder above them (but "/")."""
    paths = set(files)
    for path in files:
        while (path := os.path.dirname(path)) != "/":
            paths.add(path)
    return paths


def make_package(generator, directory):
    """The package that `cpack -G generator` makes of the Release tree in `directory`."""
    run("cpack", "--config", os.path.join(TREE, "CPackConfig.cmake"), "-G", generator, "-B", directory)
    (package,) = glob.glob(os.path.join(directory, "*." + generator.lower()))
    return package


def strippable_sections(program):
    """The sections of an ELF file that nothing reads at run time (none once stripped): symbols for
    debugging and linking, and the compilers' version strings."""
    sections = run("readelf", "--section-headers", "--wide", program)
    return re.findall(r"\] (\.symtab|\.debug_\w+|\.comment) ", sections)


def processes_of(program):
    """The processes that run `program`."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe").removesuffix(" (deleted)") == program:
                pids.append(int(pid))
        except OSError:
            pass  # gone meanwhile, or a zombie
    return pids


def end(pid):
    """Ends a process that is no child of ours: once it has gone, or is a zombie that only waits to be reaped."""
    def ended():
        try:
            with open(f"/proc/{pid}/stat") as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
        except FileNotFoundError:
            return True

    if not ended():
        os.kill(pid, signal.SIGTERM)
        wait_until(ended, 30, lambda: f"process {pid} still runs")


def png_size(path):
    with open(path, "rb") as png:
        head = png.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError(f"{path} is no PNG")
    return struct.unpack(">II", head[16:24])


class ReleaseTreeCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not TREE or not os.path.exists(os.path.join(TREE, "CPackConfig.cmake")):
            raise unittest.SkipTest("needs POMELARK_RELEASE_TREE, a built Release tree of Pomelark")
        cls.scratch = tempfile.TemporaryDirectory(prefix="pomelark-package-")
        cls.addClassCleanup(cls.scratch.cleanup)


class InstallTree(ReleaseTreeCase):
    """`cmake --install` with a prefix of its own, into a DESTDIR."""

    PREFIX = "/opt/pomelark-prefix"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.root = cls.scratch.name
        run("cmake", "--install", TREE, "--prefix", cls.PREFIX, env=dict(os.environ, DESTDIR=cls.root))

    def installed(self, path):
        return self.root + self.PREFIX + path

    def test_it_holds_the_program_its_desktop_entry_icons_metadata_and_licence_and_nothing_else(self):
        found = set()
        for folder, folders, files in os.walk(self.root):
            found.update(os.path.join(folder, name)[len(self.root):] for name in folders + files)
        self.assertEqual(found, with_folders(expected_files(self.PREFIX)))
        self.assertTrue(os.access(self.installed("/bin/pomelark"), os.X_OK))

    def test_the_desktop_entry_is_valid_and_names_the_program_by_its_path_its_icon_and_its_window(self):
        path = self.installed(f"/share/applications/{IDENTIFIER}.desktop")
        assert_valid_desktop_entry(self, path)

        entry = desktop_entry(path)
        self.assertEqual({key: entry.get(key) for key in
                          ("Type", "Name", "Exec", "Icon", "StartupWMClass", "StartupNotify")},
                         {"Type": "Application", "Name": PRODUCT_NAME, "Exec": f"{self.PREFIX}/bin/pomelark",
                          "Icon": IDENTIFIER, "StartupWMClass": IDENTIFIER, "StartupNotify": "true"})
        assert_linux_summary(self, entry.get("Comment"))
        self.assertIn(SITE_HOST, entry.get("Keywords", "").split(";"))
        # The program reads no arguments, so it has no D-Bus service mode: the launcher runs Exec.
        self.assertNotIn("DBusActivatable", entry)

    def test_installed_under_a_home_folder_the_launcher_names_the_program_by_its_quoted_path(self):
        # A per-user prefix, as `cmake --install --prefix ~/.local` gives, in a home folder whose name holds
        # characters that an Exec line reserves.
        home = tempfile.TemporaryDirectory(prefix="pomelark-home-")
        self.addCleanup(home.cleanup)
        prefix = os.path.join(home.name, "Jo \"Q\" $HOME's (x)", ".local")
        run("cmake", "--install", TREE, "--prefix", prefix)
        path = f"{prefix}/share/applications/{IDENTIFIER}.desktop"
        assert_valid_desktop_entry(self, path)
        self.assertEqual(exec_arguments(desktop_entry(path)["Exec"]), [f"{prefix}/bin/pomelark"])
        self.assertTrue(os.access(f"{prefix}/bin/pomelark", os.X_OK))

    def test_the_appstream_metadata_is_valid_and_describes_the_desktop_application(self):
        path = self.installed(f"/share/metainfo/{IDENTIFIER}.metainfo.xml")
        validation = subprocess.run(["appstreamcli", "validate", "--no-net", path], capture_output=True, text=True,
                                    timeout=60)
        self.assertEqual(validation.returncode, 0, validation.stdout + validation.stderr)

        component = ElementTree.parse(path).getroot()
        self.assertEqual(component.get("type"), "desktop-application")
        self.assertEqual({tag: component.findtext(tag) for tag in ("id", "name", "project_license")},
                         {"id": IDENTIFIER, "name": PRODUCT_NAME, "project_license": "MIT"})
        assert_linux_summary(self, component.findtext("summary"))
        self.assertEqual([url.text for url in component.iter("url") if url.get("type") == "homepage"], [HOMEPAGE])
        launchable = component.find("launchable")
        self.assertEqual((launchable.get("type"), launchable.text), ("desktop-id", f"{IDENTIFIER}.desktop"))
        self.assertEqual([release.get("version") for release in component.iter("release")], [VERSION])
        self.assertIsNotNone(component.find("content_rating"))

    def test_the_manual_page_renders_without_warnings_and_carries_the_version_and_site(self):
        page = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", self.installed("/share/man/man1/pomelark.1.gz")],
                              capture_output=True, text=True, timeout=60, env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual((page.returncode, page.stderr), (0, ""))
        text = re.sub(r".\x08", "", page.stdout)  # the terminal's overstrikes for bold and underline
        self.assertIn(f"{PRODUCT_NAME} {VERSION}", text)
        self.assertIn(HOMEPAGE, text)
        self.assertNotIn("@", text, "a value of the template left unfilled")

    def test_each_icon_is_as_big_as_its_folder_says(self):
        for folder, pixels in ICON_FOLDERS.items():
            with self.subTest(folder):
                icon = self.installed(f"/share/icons/hicolor/{folder}/apps/{IDENTIFIER}.png")
                self.assertEqual(png_size(icon), (pixels, pixels))


class RpmPackage(ReleaseTreeCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.rpm = make_package("RPM", cls.scratch.name)

    def test_its_header_carries_the_record_version_release_and_epoch_and_its_needs(self):
        header = dict(re.findall(r"^(\w[\w ]*?)\s*: (.*)$", run("rpm", "-qip", self.rpm), re.MULTILINE))
        self.assertEqual({key: header.get(key) for key in ("Name", "Version", "Release", "Epoch", "URL", "Packager")},
                         {"Name": PACKAGE, "Version": VERSION, "Release": RPM_RELEASE, "Epoch": RPM_EPOCH,
                          "URL": HOMEPAGE, "Packager": MAINTAINER})
        assert_linux_summary(self, header.get("Summary"))
        self.assertIn("xdg-utils", run("rpm", "-qpR", self.rpm).split())

    def test_its_changelog_is_of_this_release_and_its_licence_is_marked_as_such(self):
        changelog = run("rpm", "-qp", "--changelog", self.rpm)
        self.assertEqual(changelog.splitlines()[0].split(" ", 5)[5],
                         f"{MAINTAINER} - {RPM_EPOCH}:{VERSION}-{RPM_RELEASE}")
        self.assertEqual(run("rpm", "-qp", "--licensefiles", self.rpm).split(), [f"/usr/share/doc/{PACKAGE}/copyright"])

    def test_it_holds_the_installed_tree_under_usr_and_claims_no_shared_folder(self):
        entries = run("rpm", "-qp", "--queryformat", "[%{FILEMODES:perms} %{FILENAMES}\n]", self.rpm).splitlines()
        files = {name for mode, name in (entry.split(" ", 1) for entry in entries) if not mode.startswith("d")}
        folders = {name for mode, name in (entry.split(" ", 1) for entry in entries) if mode.startswith("d")}
        self.assertEqual(files, expected_files("/usr"))
        self.assertEqual(folders, {f"/usr/share/doc/{PACKAGE}"})

    def test_rpmlint_finds_nothing_beyond_what_the_project_accepts(self):
        # packaging/rpmlint.toml names each message that is accepted, with its reason.
        config = os.path.join(SOURCE_DIR, "packaging", "rpmlint.toml")
        lint = subprocess.run(["rpmlint", "-c", config, self.rpm], capture_output=True, text=True, timeout=600)
        self.assertEqual(lint.returncode, 0, lint.stdout + lint.stderr)
        self.assertNotRegex(lint.stdout, r"(?m): [EW]: ", lint.stdout)


class DebPackage(ReleaseTreeCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.deb = make_package("DEB", cls.scratch.name)
        entries = [line.split(maxsplit=5) for line in run("dpkg-deb", "--contents", cls.deb).splitlines()]
        # "./usr/bin/" -> "/usr/bin"
        cls.files = {name[1:] for mode, *_, name in entries if not mode.startswith("d")}
        cls.folders = {name[1:].rstrip("/") for mode, *_, name in entries if mode.startswith("d")} - {""}

    def test_its_fields_come_from_the_record_and_its_dependencies_from_the_program_and_the_opener(self):
        fields = dict(re.findall(r"^(\S+): (.*)$", run("dpkg-deb", "--field", self.deb), re.MULTILINE))
        self.assertEqual({key: fields.get(key) for key in ("Package", "Version", "Section", "Homepage", "Maintainer")},
                         {"Package": PACKAGE, "Version": VERSION, "Section": "net", "Homepage": HOMEPAGE,
                          "Maintainer": MAINTAINER})
        assert_linux_summary(self, fields.get("Description"))
        depends = {alternative.split()[0] for alternative in re.split(r"[,|]", fields["Depends"])}
        self.assertLessEqual({"libgtk-4-1", "libwebkitgtk-6.0-4", "xdg-utils"}, depends)

    def test_its_changelog_is_of_this_release(self):
        changelog = os.path.join(self.scratch.name, "changelog")
        with open(changelog, "wb") as out:
            out.write(gzip.decompress(self.extracted(f"./usr/share/doc/{PACKAGE}/changelog.gz")))
        fields = dict(re.findall(r"^(\S+): (.*)$", run("dpkg-parsechangelog", "-l", changelog), re.MULTILINE))
        self.assertEqual({key: fields.get(key) for key in ("Source", "Version", "Maintainer")},
                         {"Source": PACKAGE, "Version": VERSION, "Maintainer": MAINTAINER})

    def test_it_holds_the_installed_tree_under_usr_with_the_program_stripped_and_hardened(self):
        self.assertEqual(self.files, expected_files("/usr"))
        program = os.path.join(self.scratch.name, "pomelark")
        with open(program, "wb") as out:
            out.write(self.extracted("./usr/bin/pomelark"))
        self.assertEqual(strippable_sections(program), [])
        # Control-flow protection is not asked for: Debian 12 builds its own packages without it, and its C
        # library's start files lack the marks, so a program linked with them cannot carry it.
        check = subprocess.run(["hardening-check", "--nocfprotection", program], capture_output=True, text=True,
                               timeout=60)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_lintian_finds_no_error_or_warning(self):
        # As Debian's archive runs it, with every tag shown. As root lintian says that it is not recommended,
        # and runs all the same.
        lint = subprocess.run(["lintian", "--fail-on", "error,warning", "-EvIL", "+pedantic", self.deb],
                              capture_output=True, text=True, timeout=600)
        self.assertEqual(lint.returncode, 0, lint.stdout + lint.stderr)
        self.assertNotRegex(lint.stdout, r"(?m)^[EW]: ", lint.stdout)

    def extracted(self, member):
        """The bytes of the package's file `member` ("./usr/...")."""
        tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", self.deb], stdout=subprocess.PIPE)
        content = subprocess.run(["tar", "-xO", member], stdin=tar.stdout, capture_output=True, check=True,
                                 timeout=60).stdout
        tar.stdout.close()
        self.assertEqual(tar.wait(timeout=60), 0)
        return content

    def test_installed_it_starts_from_its_entry_into_a_window_the_desktop_finds_and_removed_it_leaves_nothing(self):
        if os.geteuid() != 0:
            self.skipTest("needs root: dpkg -i writes into this machine's /usr")
        if not os.environ.get("DISPLAY"):
            self.skipTest("needs a DISPLAY with a window manager")
        if subprocess.run(["dpkg-query", "--status", PACKAGE], capture_output=True).returncode == 0:
            self.skipTest(f"{PACKAGE} is installed on this machine already: the test would replace it")
        self.assertEqual([path for path in self.files if os.path.lexists(path)], [],
                         "files of the package exist before it is installed")
        folders_before = {folder for folder in self.folders if os.path.isdir(folder)}

        open(INSTALLED_MARKER, "w").close()
        self.addCleanup(self.remove_package)
        run("dpkg", "--install", self.deb)
        self.assertEqual(run("dpkg-query", "--show", "--showformat=${Status}", PACKAGE), "install ok installed")

        self.assert_starts_from_its_entry()

        run("dpkg", "--purge", PACKAGE)
        self.assertNotEqual(subprocess.run(["dpkg-query", "--status", PACKAGE], capture_output=True).returncode, 0,
                            "dpkg still knows the package")
        self.assertEqual([path for path in self.files if os.path.lexists(path)], [])
        self.assertEqual({folder for folder in self.folders if os.path.isdir(folder)}, folders_before)

    def assert_starts_from_its_entry(self):
        """The desktop's way: the installed entry launched, the window found by its WM_CLASS."""
        site = start_site(site_from_environment)
        self.addCleanup(site.stop)
        site.page("/", page())
        launcher = Program(["gio", "launch", f"/usr/share/applications/{IDENTIFIER}.desktop"])
        self.addCleanup(launcher.__exit__)
        # First of all (the program holds the launcher's output open): whatever the launch started.
        self.addCleanup(lambda: [end(pid) for pid in processes_of(INSTALLED_PROGRAM)])
        self.assertEqual(launcher.wait_exit(), 0, launcher.stderr())

        loaded = site.wait_for_report(lambda report: report.get("loaded"), timeout=60)
        self.assertEqual(loaded["href"], SITE + "/")
        (pid,) = processes_of(INSTALLED_PROGRAM)
        # Found as the desktop finds it: by the class and instance of its WM_CLASS.
        windows = wait_until(lambda: xdotool("search", "--onlyvisible", "--classname", f"^{re.escape(IDENTIFIER)}$"),
                             30, lambda: "no shown window has the identifier as its WM_CLASS")
        self.assertEqual(len(windows), 1, "one window")
        wm_class = subprocess.run(["xprop", "-id", windows[0], "WM_CLASS"], capture_output=True, text=True, timeout=30)
        self.assertEqual(re.findall(r'"([^"]*)"', wm_class.stdout), [IDENTIFIER, IDENTIFIER], "instance and class")
        end(pid)  # as a user quits it before removing the package

    @staticmethod
    def remove_package():
        """Purges the package if it is (still) installed; the marker goes once it is gone."""
        if subprocess.run(["dpkg-query", "--status", PACKAGE], capture_output=True).returncode == 0:
            subprocess.run(["dpkg", "--purge", PACKAGE], capture_output=True, timeout=600)
        if subprocess.run(["dpkg-query", "--status", PACKAGE], capture_output=True).returncode != 0:
            os.remove(INSTALLED_MARKER)


class ReleaseFlags(unittest.TestCase):
    """Release trees configured as a packager configures them, only as far as the build's commands: the
    hardening of Release builds in every compile and the program's link, beside the flags that the packager
    gives in the environment, and a choice that those flags make left to them."""

    HARDENING = ["-fstack-protector-strong", "-D_FORTIFY_SOURCE=2", "-Werror=format-security"]
    LINK_HARDENING = ["-Wl,-z,relro", "-Wl,-z,now", "-pie"]

    # name, environment, in every C++ compile, in none, in the program's link
    CASES = [
        ("no flags", {}, HARDENING, [], LINK_HARDENING),
        ("a packager's flags",
         {"CXXFLAGS": "-DPACKAGER_CXXFLAGS", "CPPFLAGS": "-DPACKAGER_CPPFLAGS -D'PACKAGER_QUOTED=a b'",
          "LDFLAGS": "-Wl,--as-needed"},
         HARDENING + ["-DPACKAGER_CXXFLAGS", "-DPACKAGER_CPPFLAGS", "-DPACKAGER_QUOTED=a b"], [],
         LINK_HARDENING + ["-Wl,--as-needed"]),
        # A second definition of another level would be an error under -Werror; the packager's stands.
        ("a packager's fortification", {"CPPFLAGS": "-D_FORTIFY_SOURCE=3"},
         ["-D_FORTIFY_SOURCE=3", "-fstack-protector-strong"], ["-D_FORTIFY_SOURCE=2"], LINK_HARDENING),
        ("a packager's stack protector", {"CXXFLAGS": "-fstack-protector-all"},
         ["-fstack-protector-all", "-D_FORTIFY_SOURCE=2"], ["-fstack-protector-strong"], LINK_HARDENING),
    ]

    @classmethod
    def setUpClass(cls):
        if not SOURCE_DIR:
            raise unittest.SkipTest("needs POMELARK_SOURCE_DIR, the source tree")
        cls.scratch = tempfile.TemporaryDirectory(prefix="pomelark-flags-")
        cls.addClassCleanup(cls.scratch.cleanup)

    def configure(self, name, flags):
        tree = os.path.join(self.scratch.name, re.sub(r"\W+", "-", name))
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS")}
        run("cmake", "-S", SOURCE_DIR, "-B", tree, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DPOMELARK_TESTS=OFF",
            f"-DPOMELARK_SITE={os.environ['POMELARK_SITE']}",
            f"-DCMAKE_C_COMPILER={os.environ['POMELARK_C_COMPILER']}",
            f"-DCMAKE_CXX_COMPILER={os.environ['POMELARK_CXX_COMPILER']}", env={**environment, **flags})
        return tree

    def test_release_builds_are_hardened_and_take_the_packagers_flags(self):
        for name, flags, present, absent, linked in self.CASES:
            with self.subTest(name):
                tree = self.configure(name, flags)
                with open(os.path.join(tree, "compile_commands.json")) as commands:
                    compiles = [shlex.split(entry["command"]) for entry in json.load(commands)
                                if entry["file"].endswith(".cpp")]
                self.assertTrue(compiles)
                for command in compiles:
                    self.assertEqual([flag for flag in present if flag not in command], [], command)
                    self.assertEqual([flag for flag in absent if flag in command], [], command)
                with open(os.path.join(tree, "build.ninja")) as ninja:
                    link = re.search(r"^build src/main/pomelark: .*\n(?:  .*\n)*?  LINK_FLAGS = (.*)$", ninja.read(),
                                     re.MULTILINE)
                self.assertIsNotNone(link, "no link of the program in build.ninja")
                self.assertEqual([flag for flag in linked if flag not in shlex.split(link[1])], [], link[1])

if __name__ == "__main__":
    unittest.main()
