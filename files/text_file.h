// A text file open for reading: its descriptor and the reader that pulls its blocks.
#pragma once

#include "files/file_descriptor.h"
#include "files/text_reader.h"

namespace kesmaint {

class TextFile {
 public:
  // Takes over a descriptor opened for reading.
  explicit TextFile(FileDescriptor descriptor);

  TextReader& reader() { return reader_; }

 private:
  FileDescriptor descriptor_;
  TextReader reader_;
};

}  // namespace kesmaint
