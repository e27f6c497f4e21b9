"""Writes a folder as a .zip or .tar.gz archive whose bytes depend only on the
names and contents of the files in it:

    python3 archive.py FOLDER ARCHIVE EPOCH

The archive holds FOLDER itself (its name as the top folder) with every
file, folder and symbolic link below it, in the order of their names (byte
order), each dated EPOCH (seconds since 1970, UTC: scripts/release gives the
commit's date), owned by 0:0 with no owner names, and with mode 0755 for
folders and for files that anyone may execute, 0644 for the other files. The
gzip header holds no file name and no date. A .zip cannot hold a symbolic
link, and refuses one.
"""

import gzip
import io
import os
import stat
import sys
import tarfile
import time
import zipfile


def entries(folder):
    """(name in the archive, path) of FOLDER and everything below it, sorted
    by name; a symbolic link to a folder is an entry, not followed."""
    top = os.path.basename(os.path.normpath(folder))
    found = [(top, folder)]
    for parent, folders, files in os.walk(folder):
        inside = os.path.relpath(parent, folder)
        for name in folders + files:
            relative = name if inside == "." else os.path.join(inside, name)
            found.append((top + "/" + relative.replace(os.sep, "/"), os.path.join(parent, name)))
    return sorted(found, key=lambda entry: entry[0].encode())


def fixed_mode(status):
    if stat.S_ISDIR(status.st_mode) or status.st_mode & 0o111:
        return 0o755
    return 0o644


def write_tar_gz(folder, archive, epoch):
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, path in entries(folder):
            status = os.lstat(path)
            info = tarfile.TarInfo(name)
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if stat.S_ISLNK(status.st_mode):
                info.type = tarfile.SYMTYPE
                info.linkname = os.readlink(path)
                info.mode = 0o777
                tar.addfile(info)
            elif stat.S_ISDIR(status.st_mode):
                info.type = tarfile.DIRTYPE
                info.mode = fixed_mode(status)
                tar.addfile(info)
            elif stat.S_ISREG(status.st_mode):
                info.size = status.st_size
                info.mode = fixed_mode(status)
                with open(path, "rb") as contents:
                    tar.addfile(info, contents)
            else:
                raise ValueError(f"{path}: neither a file, a folder nor a symbolic link")
    with open(archive, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as compressed:
            compressed.write(data.getvalue())


def write_zip(folder, archive, epoch):
    # A zip entry's date is a local date and time without a zone, from 1980
    # on; the archive gives EPOCH's in UTC.
    date = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(archive, "w") as bundle:
        for name, path in entries(folder):
            status = os.lstat(path)
            if stat.S_ISLNK(status.st_mode):
                raise ValueError(f"{path}: a zip archive cannot hold a symbolic link")
            is_folder = stat.S_ISDIR(status.st_mode)
            info = zipfile.ZipInfo(name + "/" if is_folder else name, date_time=date)
            info.create_system = 3  # Unix, so that the mode below counts
            info.external_attr = ((stat.S_IFDIR if is_folder else stat.S_IFREG) | fixed_mode(status)) << 16
            if is_folder:
                info.external_attr |= 0x10  # the MS-DOS folder flag
                bundle.writestr(info, b"")
            else:
                with open(path, "rb") as contents:
                    bundle.writestr(info, contents.read(), compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)


def main(arguments):
    if len(arguments) != 3:
        sys.exit("usage: archive.py FOLDER ARCHIVE EPOCH")
    folder, archive, epoch = arguments[0], arguments[1], int(arguments[2])
    if archive.endswith(".zip"):
        write_zip(folder, archive, epoch)
    elif archive.endswith(".tar.gz"):
        write_tar_gz(folder, archive, epoch)
    else:
        sys.exit(f"archive.py: {archive}: neither .zip nor .tar.gz")


if __name__ == "__main__":
    main(sys.argv[1:])
