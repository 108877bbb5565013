#!/usr/bin/env python3
"""Fails when a lower layer of the code includes a higher one, when a layer that must stay free of Qt
Widgets includes a Qt Widgets header, or when a file of a layer that names the files allowed to make system
calls includes a system-call header (<unistd.h>, <fcntl.h>, <dirent.h>, <sys/...> but <sys/types.h>,
<linux/...>, <filesystem>) or reaches the file system through another name (std::filesystem, a path's
exists(), QFile::exists and the like) without being one of them. Such a file goes through the file helpers
of the foundation, which say what they touch.

The spelling of a call is easy to miss (`stat(` where a header brought <sys/stat.h> in, a QPixmap made from a
path), so for such a layer the check also reads what each of its built objects calls (`nm --undefined-only`,
names demangled) and fails a file off the list whose object calls a file function of the C library, of the
standard library (std::filesystem, file streams) or of Qt (QFile, QDir, QFileInfo, an image or icon loaded
from a path, a content type read from a file, ...). It reads the objects as the build folder holds them: build
first (setup.sh's test command does).

Usage: tools/check-layers.py [ROOT] [--build DIR]
  ROOT   the repository (default: the one that holds this script)
  DIR    its build folder (default: $DAWNBOX_BUILD_DIR, else build, below ROOT)

Every C++ file under app/, Forgekit/, platform/ and Vandrel/ belongs to the layer whose folder is the longest
prefix of its path; a file that belongs to none fails the check, so that a new library gets its row first.
Tests, benchmarks and fuzz targets (tests/, bench/, fuzz/) may include anything.
"""

import argparse
import os
import re
import subprocess
import sys

# The layers, low to high. A library that arrives later is one row here.
#   name:     the layer's name, as the other rows refer to it
#   folders:  the folders (or single files) it holds, relative to the repository root
#   uses:     the layers whose headers it may include, besides its own
#   widgets:  whether it may use Qt Widgets
#   pending:  layers it still includes although it must not: reported, not failed, until the code moves
#   syscalls: where given, the only files of the layer that may include a system-call header
#   private:  the layer's own headers, which no other layer may include (tests may)
#   archive:  with syscalls, the layer's static library in the build folder, whose objects are read for the
#             file calls they make
LAYERS = [
    dict(name="foundation", folders=["Forgekit/Util", "Forgekit/ProcessUtil", "Forgekit/Extensions"],
         uses=[], widgets=False),
    dict(name="foundation-widgets", folders=["Forgekit/Extensions/Widgets"],
         uses=["foundation"], widgets=True),
    dict(name="hotkeys", folders=["Forgekit/hotkeys"], uses=["foundation"], widgets=False),
    # The platform services: their interfaces (platform/), which know nothing of Linux; the Linux
    # implementations with every helper they need (platform/linux/); and the test doubles (platform/fake/).
    dict(name="platform", folders=["platform"], uses=["foundation"], widgets=False),
    dict(name="platform-linux", folders=["platform/linux"], uses=["foundation", "platform"], widgets=False),
    dict(name="platform-fake", folders=["platform/fake"], uses=["foundation", "platform"], widgets=False),
    # The engine reaches the desktop's services (applications, processes, the Trash, the login agent,
    # notifications) through the platform interfaces only. It makes file-system calls of its own (system calls,
    # std::filesystem, whether a path exists) only where it reads or writes the item folder, its entries and its
    # own records, in these files; elsewhere it uses the foundation's file helpers.
    dict(name="engine", folders=["app/engine"], uses=["foundation", "platform"], widgets=False,
         archive="app/libDawnboxEngine.a",
         # How an item's state is written, and what it holds behind its getters: only the engine sees them.
         private=["app/engine/ItemState.h", "app/engine/StartupItemFields.h"],
         syscalls=[
             "app/engine/AddEntries.cpp",         # writes the add flows' new entries into the item folder
             "app/engine/FolderScan.cpp",         # the item folder's entries and where their links lead
             "app/engine/ItemFolder.cpp",         # reads the item folder: its entries and its file system
             "app/engine/ItemFolder.h",           # (an entry's `struct stat`)
             "app/engine/ItemFolderWatch.cpp",    # whether a watched entry's mode or owner changed
             "app/engine/ItemTypeDetection.cpp",  # an entry's type and first bytes
             "app/engine/ItemTypeDetection.h",    # (an entry's `struct stat`)
             "app/engine/ItemLauncher.cpp",       # an entry's owner and kind before it starts
             "app/engine/ItemKeepAlive.cpp",      # whether a kept-alive item's entry is still there
             "app/engine/LoginLaunchRecord.cpp",  # the record of a launch at login
             "app/engine/ProcessLookup.cpp",      # an item's binary and interpreters, the user's id
             "app/engine/ScriptRunner.cpp",       # whether a runner's interpreter is installed
             "app/engine/ShortcutsManager.cpp",   # whether the shortcuts tool is installed
             "app/engine/StartupManager.cpp",     # creates the item folder where nothing is
         ]),
    dict(name="ui", folders=["Forgekit/ui"], uses=["foundation", "foundation-widgets", "hotkeys", "platform"],
         widgets=True),
    dict(name="frame", folders=["Forgekit/frame"],
         uses=["foundation", "foundation-widgets", "hotkeys", "platform", "ui"], widgets=True),
    dict(name="vandrel", folders=["Vandrel"], uses=["foundation", "foundation-widgets", "platform", "ui", "frame"],
         widgets=True),
    dict(name="cloudsync", folders=["Forgekit/cloudsync"], uses=["foundation"], widgets=False),
    # Nothing that ships includes the test doubles of platform/fake. Neither the shell nor the windows include
    # the Linux implementations: they reach the system through the platform's interfaces, and the program's
    # entry chooses the implementations. The shell never includes the windows.
    dict(name="shell", folders=["app/shell"],
         uses=["foundation", "foundation-widgets", "hotkeys", "platform", "engine", "ui", "frame", "vandrel",
               "cloudsync"],
         widgets=True),
    dict(name="windows", folders=["app/ui"],
         uses=["foundation", "foundation-widgets", "hotkeys", "platform", "engine", "ui", "frame", "vandrel",
               "cloudsync", "shell"],
         widgets=True),
    dict(name="main", folders=["app/main.cpp"],
         uses=["foundation", "foundation-widgets", "hotkeys", "platform", "platform-linux", "engine", "ui",
               "frame", "vandrel", "cloudsync", "shell", "windows"],
         widgets=True),
]

# Where layered code lives; tests/, bench/ and fuzz/ may include anything.
CHECKED_FOLDERS = ["app", "Forgekit", "platform", "Vandrel"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# The headers of the system calls (<sys/types.h> holds types alone; signal numbers alone need <csignal>).
SYSTEM_CALL_HEADER = re.compile(r"^(unistd\.h|fcntl\.h|dirent\.h|filesystem|sys/(?!types\.h$).+|linux/.+)$")
# The other names that touch the file system, by call name: the C library's file calls at global scope
# (::open, ::stat, ::lstat, ::unlink, ...) and its streams, the standard library's, Qt's file classes (QFile,
# QFileInfo, QDir and kin, but for their static helpers that only work on path text), loading an image or a
# content type from a file, and whether a path exists.
FILE_SYSTEM_CALL = re.compile(
    r"(?<![\w.>])::(open|openat|openat2|creat|stat|lstat|fstatat|statx|access|faccessat|unlink|unlinkat|rename|"
    r"renameat|renameat2|mkdir|mkdirat|rmdir|readlink|readlinkat|realpath|opendir|symlink|symlinkat|link|"
    r"linkat|chmod|chown|lchown|truncate|mkfifo|fopen)\s*\("
    r"|\bstd::(filesystem::|fopen\b|ifstream\b|ofstream\b|fstream\b)"
    r"|\bQ(File|FileInfo|Dir|DirIterator|SaveFile|TemporaryFile|TemporaryDir|LockFile|StorageInfo|"
    r"FileSystemWatcher|ImageReader|ImageWriter)\b(?!::(decodeName|encodeName|isAbsolutePath|isRelativePath|"
    r"cleanPath|separator|toNativeSeparators|fromNativeSeparators|homePath|tempPath)\b)"
    r"|\bQImage::load\b|\b(QImage|QPixmap|QIcon)\s*\(\s*(path|file)"
    r"|(\.|->)(load|save)\s*\((?!\s*(\)|std::memory_order|&))"
    r"|\bmimeTypeForFile\s*\((?![^)]*MatchExtension)"
    r"|\bFilePath::exists\b|(\.|->)exists\s*\(")
# What a line says outside its string literals and its comment.
STRING_LITERAL = re.compile(r'"(?:[^"\\]|\\.)*"')

# What an object calls that touches the file system, by the names that `nm` gives. First the C library's calls
# that reach a file by its path or read a folder. A fortified build calls some of them by other names
# (__open_2, __readlink_chk, __realpath_chk), a 32-bit build by their 64-bit ones (open64, stat64) and an older
# C library by its own (__xstat, __lxstat): file_call() takes those back to the call.
C_FILE_CALLS = frozenset("""
    open openat creat stat lstat fstatat statx xstat lxstat fxstatat access faccessat eaccess euidaccess
    unlink unlinkat remove rename renameat renameat2 mkdir mkdirat rmdir readlink readlinkat realpath
    canonicalize_file_name opendir fdopendir scandir scandirat ftw nftw glob symlink symlinkat link linkat
    chmod fchmodat lchmod chown lchown fchownat truncate mkfifo mkfifoat mknod mknodat xmknod xmknodat
    fopen freopen tmpfile mkstemp mkostemp mkstemps mkostemps mkdtemp tempnam tmpnam utime utimes lutimes
    futimesat utimensat statfs statvfs chdir chroot getxattr lgetxattr setxattr lsetxattr listxattr
    llistxattr removexattr lremovexattr inotify_add_watch name_to_handle_at
""".split())
# Then the C++ ones, demangled: Qt's file classes but for their static helpers that only work on path text, an
# image or an icon made or saved from a path, a content type read from a file, settings kept in a file of
# one's choosing, std::filesystem but for its path text, and the standard library's file streams.
CXX_FILE_CALL = re.compile(
    r"^(QFile|QFileDevice|QFileInfo|QDir|QDirIterator|QSaveFile|QTemporaryFile|QTemporaryDir|QLockFile|"
    r"QStorageInfo|QFileSystemWatcher|QImageReader|QImageWriter)::(?!(decodeName|encodeName|isAbsolutePath|"
    r"isRelativePath|cleanPath|separator|listSeparator|toNativeSeparators|fromNativeSeparators|homePath|"
    r"tempPath|rootPath)\()"
    r"|^(?P<image>QImage|QPixmap|QBitmap|QIcon)::((?P=image)|load|save|addFile)\((QString const&|char const\*)[,)]"
    r"|^QMimeDatabase::mimeTypeForFile\("
    r"|^QSettings::QSettings\(QString const&"
    r"|^std::filesystem::(?!(__cxx11::)?path::)"
    r"|^std::(__cxx11::)?basic_(i|o|)fstream<|^std::basic_filebuf<.*>::open\(")
# What a demangled name may say before the function or class it is about.
SYMBOL_PREFIX = re.compile(r"^((non-)?virtual thunk to |(construction )?vtable for |typeinfo (name )?for |VTT for )")


def code_of(line):
    """The line without its string literals and its // comment."""
    return STRING_LITERAL.sub('""', line).split("//", 1)[0]


def file_call(symbol):
    """What the undefined `symbol` of an object (demangled) calls when it touches the file system, else None."""
    if "(" not in symbol and "::" not in symbol and " " not in symbol:
        name = re.sub(r"64$", "", re.sub(r"(_chk|_2)$", "", re.sub(r"^__", "", symbol.split("@")[0])))
        return name if name in C_FILE_CALLS else None
    return symbol if CXX_FILE_CALL.search(SYMBOL_PREFIX.sub("", symbol)) else None


def undefined_symbols(archive):
    """The symbols that each object of the static library `archive` uses but does not define, demangled, by
    the object's name in the library; or the reason they cannot be read."""
    try:
        run = subprocess.run(["nm", "--undefined-only", "--demangle", archive], capture_output=True, text=True,
                             env=dict(os.environ, LC_ALL="C"))
    except OSError as error:
        return None, f"cannot run nm ({error.strerror}); it comes with binutils"
    if run.returncode != 0:
        return None, f"nm failed: {run.stderr.strip()}"
    # nm names each object of a library on a line of its own ("ItemFolder.cpp.o:"), and none of a lone object.
    objects, member = {}, os.path.basename(archive)
    for line in run.stdout.splitlines():
        if line.endswith(":") and not line[:1].isspace():
            member = line[:-1]
            objects.setdefault(member, [])
        elif line.strip():
            # "                 U name": the name may hold spaces once demangled.
            objects.setdefault(member, []).append(line.split(None, 1)[1])
    return objects, None


def object_failures(layer, sources, build):
    """The file calls that the objects of the layer's library make outside the files of its `syscalls` list,
    and how many objects were read. `sources` are the layer's source files (relative to the repository); an
    object is one of them by name."""
    archive = os.path.join(build, layer["archive"])
    if not os.path.isfile(archive):
        return [f"{archive}: no such library; the layer check reads the {layer['name']} layer's objects from it, "
                f"so build first (./setup.sh build) or name the build folder (--build DIR)"], 0
    objects, error = undefined_symbols(archive)
    if error:
        return [f"{archive}: {error}"], 0
    by_name = {}
    for source in sources:
        by_name.setdefault(os.path.basename(source), []).append(source)
    failures = []
    for member, symbols in objects.items():
        # CMake names an object after its source (ItemFolder.cpp.o); one of Qt's generated sources, or of two
        # sources of one name, stands for itself and is on no list.
        found = by_name.get(re.sub(r"\.o$", "", member), [])
        source = found[0] if len(found) == 1 else f"{archive}({member})"
        if source in layer["syscalls"]:
            continue
        for symbol in symbols:
            call = file_call(symbol)
            if call:
                what = call if call == symbol else f"{call} ({symbol})"
                failures.append(f"{source}: its object calls {what}; only the files that tools/check-layers.py "
                                f"names may touch the file system in the {layer['name']} layer: use the "
                                f"foundation's file helpers")
    return failures, len(objects)


def layer_of(path):
    """The layer whose folder is the longest prefix of `path` (relative, with slashes), or None."""
    best, best_length = None, -1
    for layer in LAYERS:
        for folder in layer["folders"]:
            if (path == folder or path.startswith(folder + "/")) and len(folder) > best_length:
                best, best_length = layer, len(folder)
    return best


def qt_widgets_headers():
    """The names of Qt Widgets' public headers ("QWidget", "QApplication", ...)."""
    for base in ["/usr/include/x86_64-linux-gnu/qt6", "/usr/include/aarch64-linux-gnu/qt6", "/usr/include/qt6"]:
        folder = os.path.join(base, "QtWidgets")
        if os.path.isdir(folder):
            return {name for name in os.listdir(folder) if name.startswith("Q") and "." not in name}
    # Without the headers installed, the common ones still count.
    return {"QWidget", "QApplication", "QMainWindow", "QDialog", "QLabel", "QPushButton", "QLayout"}


def resolve(root, including, quote, name):
    """The included file's path relative to `root` when it is one of the project's files, else None."""
    candidates = [name]
    if quote == '"':
        candidates.insert(0, os.path.join(os.path.dirname(including), name))
    for candidate in candidates:
        relative = os.path.normpath(candidate).replace(os.sep, "/")
        if not relative.startswith("../") and os.path.isfile(os.path.join(root, relative)):
            return relative
    return None


def source_files(root):
    for top in CHECKED_FOLDERS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def main():
    arguments = argparse.ArgumentParser(description="Checks what each layer of the code uses.")
    arguments.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."),
                           help="the repository (default: the one that holds this script)")
    arguments.add_argument("--build", help="its build folder (default: $DAWNBOX_BUILD_DIR, else build, below ROOT)")
    options = arguments.parse_args()
    root = os.path.abspath(options.root)
    build = options.build or os.path.join(root, os.environ.get("DAWNBOX_BUILD_DIR") or "build")
    widgets = qt_widgets_headers()
    failures, notes, files, objects = [], [], 0, 0
    sources = {}
    for path in source_files(root):
        files += 1
        layer = layer_of(path)
        if layer is None:
            failures.append(f"{path}: belongs to no layer (add its folder to the table in tools/check-layers.py)")
            continue
        sources.setdefault(layer["name"], []).append(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            lines = source.readlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                if "syscalls" in layer and path not in layer["syscalls"]:
                    call = FILE_SYSTEM_CALL.search(code_of(line))
                    if call:
                        name = re.sub(r"\s*\(.*$", "()", call.group(0))
                        failures.append(f"{path}:{number}: only the files that tools/check-layers.py names may "
                                        f"touch the file system in the {layer['name']} layer ({name}); use the "
                                        f"foundation's file helpers")
                continue
            quote, name = match.groups()
            where = f"{path}:{number}"
            header = name.split("/")[-1]
            if name.startswith("QtWidgets/") or (quote == "<" and "/" not in name and header in widgets):
                if not layer["widgets"]:
                    failures.append(f"{where}: the {layer['name']} layer must not use Qt Widgets (<{name}>)")
                continue
            if quote == "<" and "syscalls" in layer and SYSTEM_CALL_HEADER.match(name):
                if path not in layer["syscalls"]:
                    failures.append(f"{where}: only the files that tools/check-layers.py names may make system "
                                    f"calls in the {layer['name']} layer (<{name}>)")
                continue
            included = resolve(root, path, quote, name)
            if included is None:
                continue
            target = layer_of(included)
            if target is None:
                failures.append(f"{where}: includes {included}, which belongs to no layer")
            elif target is not layer and included in target.get("private", []):
                failures.append(f"{where}: {included} is the {target['name']} layer's own; the {layer['name']} "
                                f"layer must not include it")
            elif target is layer or target["name"] in layer["uses"]:
                continue
            elif target["name"] in layer.get("pending", []):
                notes.append(f"{where}: the {layer['name']} layer includes {included} "
                             f"({target['name']}); reported only until the rule is switched on")
            else:
                failures.append(f"{where}: the {layer['name']} layer must not include {included} "
                                f"({target['name']})")
    for layer in LAYERS:
        for allowed in layer.get("syscalls", []):
            if not os.path.isfile(os.path.join(root, allowed)):
                failures.append(f"{allowed}: allowed system calls in tools/check-layers.py, but there is no "
                                f"such file")
        if "archive" in layer:
            found, read = object_failures(layer, sources.get(layer["name"], []), build)
            failures += found
            objects += read
    for note in notes:
        print(f"note: {note}")
    for failure in failures:
        print(f"error: {failure}")
    if failures:
        print(f"Layer check failed: {len(failures)} problem(s) in {files} files and {objects} objects.")
        return 1
    print(f"Layer check passed: {files} files and {objects} objects"
          + (f", {len(notes)} pending include(s) reported." if notes else "."))
    return 0


if __name__ == "__main__":
    sys.exit(main())
