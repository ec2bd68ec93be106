#!/usr/bin/env python3
"""scripts/third-party-sources.sh against a cache that it already holds (so
no network is needed): a source whose .dsc or tarball differs from what
third-party.lock and the .dsc pin stops the build with a message naming the
package, and an unpinned package is refused.

    third_party_sources_check.py SOURCE_DIR
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

TARBALL = b"demo source\n"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def dsc_text(tarball):
    return ("Source: demo\nVersion: 1.0-1\nChecksums-Sha256:\n %s %d demo_1.0.orig.tar.xz\n"
            % (sha256(tarball), len(tarball))).encode()


def run_case(source_dir, scratch, lock_sum, tarball_in_cache, packages):
    """Lays out a clone holding the script and a lock pinning demo 1.0-1,
    and a cache holding demo's files, then runs the script on PACKAGES."""
    root = os.path.join(scratch, "clone")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "scripts"))
    for name in ("third-party-sources.sh", "debian-sources.sh"):
        shutil.copy(os.path.join(source_dir, "scripts", name),
                    os.path.join(root, "scripts", name))
    with open(os.path.join(root, "third-party.lock"), "w") as lock:
        lock.write("# package version sha256\ndemo 1.0-1 %s\n" % lock_sum)
    cache = os.path.join(scratch, "cache")
    shutil.rmtree(cache, ignore_errors=True)
    folder = os.path.join(cache, "sndbank", "sources", "demo_1.0-1")
    os.makedirs(os.path.join(folder, "source"))
    with open(os.path.join(folder, "demo_1.0-1.dsc"), "wb") as dsc:
        dsc.write(dsc_text(TARBALL))
    with open(os.path.join(folder, "demo_1.0.orig.tar.xz"), "wb") as tarball:
        tarball.write(tarball_in_cache)
    env = dict(os.environ, XDG_CACHE_HOME=cache)
    result = subprocess.run(
        [os.path.join(root, "scripts", "third-party-sources.sh")] + packages,
        env=env, capture_output=True, text=True)
    return result, os.path.join(folder, "source")


def main():
    source_dir = os.path.abspath(sys.argv[1])
    good_sum = sha256(dsc_text(TARBALL))
    # name, the lock's SHA-256 of the .dsc, the tarball in the cache, the
    # packages asked for, the status, and what the output must hold.
    cases = [
        ("pinned and whole", good_sum, TARBALL, ["demo"], 0, None),
        ("another .dsc than the lock pins", "0" * 64, TARBALL, ["demo"], 1,
         "demo 1.0-1: demo_1.0-1.dsc has SHA-256 %s, but third-party.lock pins %s"
         % (good_sum, "0" * 64)),
        ("a tarball that is not the .dsc's", good_sum, TARBALL + b"x", ["demo"], 1,
         "demo 1.0-1: demo_1.0.orig.tar.xz has SHA-256 %s, but its .dsc lists %s"
         % (sha256(TARBALL + b"x"), sha256(TARBALL))),
        ("a package the lock does not pin", good_sum, TARBALL, ["demo", "other"], 1,
         "other is not pinned in third-party.lock"),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for name, lock_sum, tarball, packages, status, message in cases:
            result, folder = run_case(source_dir, scratch, lock_sum, tarball, packages)
            if result.returncode != status:
                failures.append("%s: status %d, expected %d; stderr: %s"
                                % (name, result.returncode, status, result.stderr))
            elif status == 0 and result.stdout.strip() != folder:
                failures.append("%s: printed %r, expected %r"
                                % (name, result.stdout.strip(), folder))
            elif message and message not in result.stderr:
                failures.append("%s: stderr %r lacks %r" % (name, result.stderr, message))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
