// Files that appear whole or not at all: written under a temporary name,
// then renamed into place. Errors are io Errors naming the file.
#ifndef ENGINE_SRC_FILE_MOVES_H
#define ENGINE_SRC_FILE_MOVES_H

#include <functional>
#include <string>
#include <string_view>

namespace engine {

// A name beside PATH that no other process writing PATH at the same time
// uses: PATH.tmp-HEX.
std::string temporary_beside(const std::string& path);

// Makes the directory PATH and its parents where missing.
void make_directories(const std::string& path);

// Renames FROM to TO, replacing it.
void rename_or_throw(const std::string& from, const std::string& to);

// Writes TEXT to TEMP, made durable first when DURABLE, then renames it to
// PATH.
void write_through(const std::string& temp, const std::string& path, std::string_view text,
                   bool durable);

// TEXT into PATH through PATH.tmp, made durable: a store's own files, whose
// one temporary name a later run knows as a leftover.
void write_file_atomically(const std::string& path, const std::string& text);

// The same for text made in pieces, written as it comes: PRODUCE calls its
// argument with each piece, in order (a million lines need not be held).
using TextProducer = std::function<void(const std::function<void(std::string_view)>& put)>;
void write_file_atomically(const std::string& path, const TextProducer& produce);

// TEXT into PATH through a temporary name of its own (temporary_beside),
// for files that several processes may write at once.
void write_text_atomically(const std::string& path, const std::string& text);

}  // namespace engine

#endif
