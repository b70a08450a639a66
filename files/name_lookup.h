// Finds the directory entry a DOS name stands for.
//
// An element is matched without regard to case: first as written (the exact
// spelling, then any spelling that differs only in case, the lowest in byte order
// when several do), and when nothing matches, in its 8.3 form the same way. So
// "door.cfg" finds DOOR.CFG or Door.Cfg, a long Linux name works when written out
// in full, and ABCDEFGHIJKL finds ABCDEFGH.IJK.
//
// Every lookup works through directory descriptors: a name is looked up relative to
// the door directory (the working directory, opened once when the file table is
// made), or to a directory reached from it element by element, never by a path
// string that could be resolved differently between two calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/dos_names.h"
#include "files/file_descriptor.h"

namespace kesmaint {

enum class EntryKind {
  kAny,  // whatever the entry is, a symbolic link followed
  kDirectory,
  kNormalFile,  // a regular file whose name does not start with a point
  // The entry itself, never followed: anything but a directory, so a symbolic link
  // (dangling or not) counts as what it is.
  kFileOrLink,
};

// A directory to work in: the door directory itself (borrowed from the file table)
// or one opened on the way to a name in another directory (owned).
class Directory {
 public:
  static Directory borrowed(int fd) { return Directory(fd, FileDescriptor()); }
  static Directory owned(FileDescriptor fd) { return Directory(-1, std::move(fd)); }

  int fd() const { return owned_.isOpen() ? owned_.get() : borrowed_; }

 private:
  Directory(int borrowed, FileDescriptor owned) : borrowed_(borrowed), owned_(std::move(owned)) {}

  int borrowed_;
  FileDescriptor owned_;
};

// The directory that the path of `name` leads to from `door` (the door directory
// itself when the name has no directory part); nullopt when one of its directories
// does not exist.
//
// Directories on the way are followed through symbolic links: they come only from
// names the operator types or writes in the configuration, and the files found
// through them are only read. The files the program writes have no directory part.
std::optional<Directory> findDirectory(int door, const DosName& name);

// The on-disk name of the entry of `kind` in `directory` that `element` names.
std::optional<std::string> findEntry(int directory, const DosElement& element, EntryKind kind);

// The normal files of `directory` that the wildcard element `pattern` matches, in
// byte order of their names.
std::vector<std::string> findMatchingFiles(int directory, std::string_view pattern);

}  // namespace kesmaint
