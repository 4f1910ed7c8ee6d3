// VOTable 1.4 output, TABLEDATA or BINARY2, written as the rows come.
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/table_output.h"
#include "table_writer.h"

namespace engine {

namespace {

// Bytes gathered before they go to the sink.
constexpr std::size_t FLUSH_BYTES = std::size_t{1} << 16;

// Text as XML character data or an attribute's value (MARKUP): markup
// escaped, and what XML 1.0 cannot hold (control characters but tab, LF and
// CR; bytes that are not UTF-8) written as U+FFFD. Else (a BINARY2 value)
// every byte kept but those that are not UTF-8.
void append_xml(std::string& out, std::string_view s, bool markup = true) {
  // Each turn of the loop takes one ASCII byte, one whole UTF-8 sequence, or one bad byte, so P
  // moves on and the text ends up valid UTF-8 whatever comes in.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const e = p + s.size();
  while (p < e) {
    const unsigned char c = *p;
    if (c < 0x80 && !markup) {
      out += static_cast<char>(c);
      ++p;
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\t':
          // Tab, LF and CR go out as character references because an XML parser turns the plain
          // characters into spaces in an attribute, and a plain CR into LF in text.
          out += "&#9;";
          break;
        case '\n':
          out += "&#10;";
          break;
        case '\r':
          out += "&#13;";
          break;
        default:
          if (c < 0x20 || c == 0x7f)
            out += "\xEF\xBF\xBD";
          else
            out += static_cast<char>(c);
      }
      ++p;
      continue;
    }
    // A whole UTF-8 sequence of a scalar value, else one replaced byte.
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    // N is 0 for a stray continuation byte and for 0xC0 and 0xC1, which could only start overlong
    // forms. The length test comes first, so the loop below never reads past the end.
    bool whole = n != 0 && c <= 0xF4 && static_cast<std::size_t>(e - p) >= n;
    for (std::size_t i = 1; whole && i < n; ++i) whole = (p[i] & 0xC0) == 0x80;
    if (whole && n == 3) {
      // The third byte's six bits are left out: the limits tested fall on multiples of 64, so they
      // cannot change the answer. ED A0 80 gives 0xD800, a surrogate, and is refused.
      const unsigned v = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6);
      whole = v >= 0x800 && (v < 0xD800 || v > 0xDFFF);
      // U+FFFE and U+FFFF are well-formed UTF-8 but not XML characters.
      if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) whole = false;
    }
    // F0 with a second byte below 0x90 is an overlong form of a value under 0x10000; F4 with one
    // above 0x8F lies beyond U+10FFFF.
    if (whole && n == 4) whole = !(c == 0xF0 && p[1] < 0x90) && !(c == 0xF4 && p[1] > 0x8F);
    if (whole) {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so that a good character right after a broken lead byte is kept.
      // A refused three-byte sequence thus becomes three U+FFFD.
      ++p;
    }
  }
}

void append_double(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
  } else if (std::isinf(d)) {
    out += d > 0 ? "+Inf" : "-Inf";
  } else {
    char text[32];
    // Without a precision, to_chars writes the shortest text that reads back to the same double,
    // which fits in 32 characters.
    const auto r = std::to_chars(text, text + sizeof text, d);
    out.append(text, r.ptr);
  }
}

void append_int(std::string& out, std::int64_t i) {
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, i);
  out.append(text, r.ptr);
}

const char* datatype(const TableField& f) {
  switch (f.type) {
    case ColumnType::int64:
      return "long";
    case ColumnType::float64:
      return "double";
    case ColumnType::text:
      break;
  }
  return f.ascii ? "char" : "unicodeChar";
}

// UTF-8 text (as append_xml leaves it: whole sequences only) as UTF-16
// code units, big-endian; returns their count.
std::size_t append_utf16(std::string& out, std::string_view s) {
  // Continuation bytes are read here with no check of length or value, so the input must have been
  // through append_xml first.
  std::size_t units = 0;
  auto unit = [&](unsigned u) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
    ++units;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const e = p + s.size();
  while (p < e) {
    unsigned c = *p;
    std::size_t n = 1;
    if (c >= 0xF0) {
      c = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0) {
      c = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0) {
      c = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      n = 2;
    }
    p += n;
    if (c >= 0x10000) {
      // Beyond 0xFFFF a character takes a surrogate pair and counts as two units. U+1F600 leaves
      // 0xF600, which gives D83D then DE00.
      c -= 0x10000;
      unit(0xD800 + (c >> 10));
      unit(0xDC00 + (c & 0x3FF));
    } else {
      unit(c);
    }
  }
  return units;
}

void append_attribute(std::string& out, const char* name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_xml(out, value);
  out += '"';
}

void append_info(std::string& out, const std::string& name, const std::string& value,
                 const std::string& text = "") {
  out += "<INFO";
  append_attribute(out, "name", name);
  append_attribute(out, "value", value);
  if (text.empty()) {
    out += "/>\n";
  } else {
    out += '>';
    append_xml(out, text);
    out += "</INFO>\n";
  }
}

constexpr const char* VOTABLE_START =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<VOTABLE version=\"1.4\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns=\"http://www.ivoa.net/xml/VOTable/v1.3\" "
    "xsi:schemaLocation=\"http://www.ivoa.net/xml/VOTable/v1.3 "
    "http://www.ivoa.net/xml/VOTable/v1.3\">\n";

// Everything before the rows: the resource, its INFOs, the table and its
// fields.
std::string table_start(const TableDescription& d) {
  std::string s = VOTABLE_START;
  s += "<RESOURCE type=\"results\">\n";
  for (const auto& [name, value] : d.infos) append_info(s, name, value);
  s += "<TABLE";
  if (!d.name.empty()) append_attribute(s, "name", d.name);
  s += ">\n";
  if (!d.description.empty()) {
    s += "<DESCRIPTION>";
    append_xml(s, d.description);
    s += "</DESCRIPTION>\n";
  }
  for (const TableField& f : d.fields) {
    if (f.omit) continue;
    s += "<FIELD";
    append_attribute(s, "name", f.name);
    append_attribute(s, "datatype", datatype(f));
    // Text has no fixed length: in BINARY2 each value carries its own count, written by value().
    if (f.type == ColumnType::text) s += " arraysize=\"*\"";
    if (!f.unit.empty()) append_attribute(s, "unit", f.unit);
    if (!f.ucd.empty()) append_attribute(s, "ucd", f.ucd);
    s += "/>\n";
  }
  // TABLE and RESOURCE are left open here; the caller goes on with the data or closes them.
  return s;
}

constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// TABLEDATA rows are written straight into text_. BINARY2 rows gather as raw bytes in row_, and
// encode() turns them into base64 in text_. Either way flush_text() hands text_ to the sink, and
// close() must come last to write the end tags.
class VotableWriter final : public FormatWriter {
 public:
  VotableWriter(const TableDescription& d, bool binary2, TableSink out)
      : binary2_(binary2), fields_(d.fields.size()), out_(std::move(out)) {
    // The header waits in text_ and reaches the sink with the first flush.
    text_ = table_start(d);
    text_ += binary2 ? "<DATA><BINARY2><STREAM encoding=\"base64\">\n" : "<DATA><TABLEDATA>\n";
  }

  void begin_row() override {
    if (!binary2_) {
      text_ += "<TR>";
      return;
    }
    // row_ may still hold earlier rows or bytes left by encode(), so the place of this row's null
    // flags is kept, as an offset because row_ can move when it grows.
    flags_at_ = row_.size();
    // One bit a field, rounded up to whole bytes and cleared to mean not null: 10 fields take 2
    // bytes.
    row_.resize(row_.size() + (fields_ + 7) / 8, 0);
  }

  void value(std::size_t k, const TableValue& v) override {
    if (!binary2_) {
      if (v.null) {
        text_ += "<TD/>";
        return;
      }
      text_ += "<TD>";
      if (field_type(k) == ColumnType::int64)
        append_int(text_, v.i);
      else if (field_type(k) == ColumnType::float64)
        append_double(text_, v.d);
      else
        append_xml(text_, v.text);
      text_ += "</TD>";
      return;
    }
    // The first field has the highest bit: field 10 sets 0x20 in the second flag byte.
    if (v.null) row_[flags_at_ + k / 8] |= static_cast<char>(0x80u >> (k % 8));
    switch (field_type(k)) {
      case ColumnType::int64:
        // A null still takes its eight bytes, since a reader finds the next field by size alone.
        put_big_endian(static_cast<std::uint64_t>(v.null ? 0 : v.i));
        break;
      case ColumnType::float64:
        put_big_endian(std::bit_cast<std::uint64_t>(v.null ? std::nan("") : v.d));
        break;
      case ColumnType::text: {
        scratch_.clear();
        if (!v.null) append_xml(scratch_, v.text, false);
        if (ascii_[k]) {
          put_big_endian32(static_cast<std::uint32_t>(scratch_.size()));
          row_ += scratch_;
        } else {
          wide_.clear();
          // The count before the text is in UTF-16 units, not bytes; the char branch above counts
          // bytes.
          const std::size_t units = append_utf16(wide_, scratch_);
          put_big_endian32(static_cast<std::uint32_t>(units));
          row_ += wide_;
        }
        break;
      }
    }
  }

  void end_row() override {
    if (!binary2_) {
      text_ += "</TR>\n";
      // Tested only between rows, so the buffer can pass FLUSH_BYTES by the length of a row.
      if (text_.size() >= FLUSH_BYTES) flush_text();
      return;
    }
    if (row_.size() >= FLUSH_BYTES) encode(false);
  }

  void close(const std::vector<std::pair<std::string, std::string>>& infos) override {
    if (binary2_) {
      encode(true);
      text_ += "\n</STREAM></BINARY2></DATA>\n</TABLE>\n";
    } else {
      text_ += "</TABLEDATA></DATA>\n</TABLE>\n";
    }
    for (const auto& [name, value] : infos) append_info(text_, name, value);
    text_ += "</RESOURCE>\n</VOTABLE>\n";
    flush_text();
  }

  // Must be called before the first value(), which looks up the column's type and, for BINARY2
  // text, its ascii flag by K.
  void set_types(std::vector<ColumnType> types, std::vector<bool> ascii) {
    types_ = std::move(types);
    ascii_ = std::move(ascii);
  }

 private:
  ColumnType field_type(std::size_t k) const { return types_[k]; }

  void put_big_endian(std::uint64_t x) {
    char b[8];
    for (int i = 7; i >= 0; --i, x >>= 8) b[i] = static_cast<char>(x & 0xFF);
    row_.append(b, 8);
  }
  void put_big_endian32(std::uint32_t x) {
    char b[4];
    for (int i = 3; i >= 0; --i, x >>= 8) b[i] = static_cast<char>(x & 0xFF);
    row_.append(b, 4);
  }
  // The row bytes as base64, all of them at the end, else whole groups of
  // three (the rest kept for the next rows).
  void encode(bool last) {
    // Padding may stand only at the end of the stream, so before that one or two bytes may stay in
    // row_.
    const std::size_t n = last ? row_.size() : row_.size() / 3 * 3;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
      // The casts keep bytes from 0x80 up from becoming negative indexes into BASE64.
      const auto a = static_cast<unsigned char>(row_[i]);
      const auto b = static_cast<unsigned char>(row_[i + 1]);
      const auto c = static_cast<unsigned char>(row_[i + 2]);
      text_ += BASE64[a >> 2];
      text_ += BASE64[((a & 3) << 4) | (b >> 4)];
      text_ += BASE64[((b & 15) << 2) | (c >> 6)];
      text_ += BASE64[c & 63];
      // line_ lasts from one call to the next, so lines stay 76 characters long across flushes.
      if ((line_ += 4) >= 76) {
        text_ += '\n';
        line_ = 0;
      }
    }
    // Reached only at the end, with one or two bytes over. A single 0xFF gives "/w==".
    if (i < n) {
      const auto a = static_cast<unsigned char>(row_[i]);
      const unsigned b = i + 1 < n ? static_cast<unsigned char>(row_[i + 1]) : 0;
      text_ += BASE64[a >> 2];
      text_ += BASE64[((a & 3u) << 4) | (b >> 4)];
      text_ += i + 1 < n ? BASE64[(b & 15) << 2] : '=';
      text_ += '=';
      i = n;
    }
    row_.erase(0, i);
    flush_text();
  }

  void flush_text() {
    // text_ is cleared straight after, so the sink can use the pointer only during the call.
    out_(text_.data(), text_.size());
    text_.clear();
  }

  bool binary2_;
  std::size_t fields_;
  TableSink out_;
  std::vector<ColumnType> types_;
  std::vector<bool> ascii_;
  std::string text_, row_, scratch_, wide_;
  std::size_t flags_at_ = 0;
  std::size_t line_ = 0;
};

}  // namespace

std::unique_ptr<FormatWriter> votable_writer(const TableDescription& d, bool binary2,
                                             TableSink out) {
  auto w = std::make_unique<VotableWriter>(d, binary2, std::move(out));
  std::vector<ColumnType> types;
  std::vector<bool> ascii;
  for (const TableField& f : d.fields) {
    types.push_back(f.type);
    ascii.push_back(f.ascii);
  }
  w->set_types(std::move(types), std::move(ascii));
  return w;
}

void append_xml_text(std::string& out, std::string_view text) { append_xml(out, text); }

std::string votable_error(const std::string& message) {
  std::string s = VOTABLE_START;
  s += "<RESOURCE type=\"results\">\n";
  // The message is the text of QUERY_STATUS, whose value is ERROR; the second INFO repeats it as
  // both value and text.
  append_info(s, "QUERY_STATUS", "ERROR", message);
  append_info(s, "Error", message, message);
  s += "</RESOURCE>\n</VOTABLE>\n";
  return s;
}

std::string votable_metadata(const TableDescription& d) {
  std::string s = table_start(d);
  // The table is closed with no DATA element, so the document describes the fields alone.
  s += "</TABLE>\n</RESOURCE>\n</VOTABLE>\n";
  return s;
}

}  // namespace engine
