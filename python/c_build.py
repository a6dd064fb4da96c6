"""Builds C against the library and headers that the package loaded, for the
tests and the bench. Beside the package, not in it: python/install copies
ravolt/ only, and neither the tests nor the bench import the other."""
import os
import shlex
import subprocess
from pathlib import Path

import ravolt
from ravolt import _library


def build_c(source, output, shared=False, flags=()):
    """Builds a C file, a program or a shared library, with the library's
    folder as its run-time path, so that it binds to the package's copy."""
    library_dir = str(Path(ravolt.library_path).parent)
    sdl = subprocess.run(["pkg-config", "--cflags", "sdl2"], capture_output=True, text=True, check=True).stdout
    command = [os.environ.get("CC", "cc"), "-std=c11", *flags, "-I", str(_library.header_folder()), *shlex.split(sdl)]
    command += ["-shared", "-fPIC"] if shared else []
    command += [str(source), "-o", str(output), "-L", library_dir, "-lravolt", "-lm", "-Wl,-rpath," + library_dir]
    subprocess.run(command, check=True)
    return output
