// Regions written in the text of a DS9 region file: read_ds9_region
// (ds9.h).
#include "tiles/ds9.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "tiles/fp_scope.h"

namespace tiles {

namespace {

// Thrown by the parsing helpers below with the message for the user. read_ds9_region catches it
// line by line and adds the line number, so the helpers need not know where in the text they are.
struct Failure {
  std::string text;
};

// The result is a view into the same characters, so it lives only as long as they do. The casts
// matter: isspace is undefined for a negative char, which any byte above 127 can be.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

double number(std::string_view s, std::string_view what) {
  // One sign at most: "+-10" and "--10" are no numbers.
  const bool signed_twice =
      s.size() > 1 && (s[0] == '+' || s[0] == '-') && (s[1] == '+' || s[1] == '-');
  if (signed_twice)
    throw Failure{"'" + std::string(s) + "' is not a number (" + std::string(what) + ")"};
  // from_chars accepts a leading minus but no plus, so the plus is dropped first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole of s must be used up, so "10x" fails, as does an empty s. from_chars also reads
  // "inf" and "nan", which isfinite turns away.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
    throw Failure{"'" + std::string(s) + "' is not a number (" + std::string(what) + ")"};
  return v;
}

// a:b:c or a<u1>b<u2>c<u3> as a + b / 60 + c / 3600, the sign of the whole
// taken from the text: one sign, before the first field; no field signed,
// minutes and seconds below 60.
bool sexagesimal(std::string_view s, const char* units, double& out, std::string_view what) {
  const bool colons = s.find(':') != std::string_view::npos;
  const bool letters = s.find_first_of(units) != std::string_view::npos;
  // Nothing is written to out here, so the caller can go on to read s as a plain number.
  if (!colons && !letters) return false;
  // The sign is kept apart from the fields because a first field of zero would lose it: "-0:30:00"
  // has to give -0.5.
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  double parts[3] = {0, 0, 0};
  int n = 0;
  while (!s.empty() && n < 3) {
    // Colons take precedence over letters. In a mixed text such as "12:30m" the letter stays in
    // its piece, and number rejects it.
    const std::size_t end = colons ? s.find(':') : s.find_first_of(units);
    const std::string_view piece = s.substr(0, end);
    if (!piece.empty() && (piece.front() == '-' || piece.front() == '+'))
      throw Failure{"'" + std::string(piece) + "': a sign inside " + std::string(what) +
                    " (one sign, before its first field)"};
    parts[n++] = number(piece, what);
    // The first field is exempt, as it holds the hours or degrees.
    if (n > 1 && !(parts[n - 1] < 60.0))
      throw Failure{"'" + std::string(piece) + "': " + (n == 2 ? "minutes" : "seconds") +
                    " of 60 or more in " + std::string(what)};
    if (end == std::string_view::npos) {
      s = {};
      break;
    }
    s.remove_prefix(end + 1);
  }
  // Something is left only after three fields: "1:2:3:4" stops here with "4", while the closing s
  // of "1h2m3s" has already been removed with its field.
  if (!s.empty()) throw Failure{"'" + std::string(s) + "' left over in " + std::string(what)};
  // For "-10:30:36" this is 10 + 0.5 + 0.01 = 10.51, negated on the next line.
  const double v = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
  out = negative ? -v : v;
  return true;
}

double right_ascension(std::string_view s) {
  double v = 0;
  // The fields are hours, of 15 degrees each: "6h30m" is 6.5 hours, or 97.5 degrees. A number
  // without colons or these letters is taken as degrees.
  if (sexagesimal(s, "hms", v, "right ascension")) return v * 15.0;
  if (!s.empty() && (s.back() == 'd' || s.back() == 'D')) s.remove_suffix(1);
  return number(s, "right ascension");
}

double declination(std::string_view s) {
  double v = 0;
  // With colons present sexagesimal cannot return false, so its result is not tested; the empty
  // unit list matches no letter.
  if (s.find(':') != std::string_view::npos) {
    sexagesimal(s, "", v, "declination");
    return v;
  }
  // A d alone does not select this form, because "10.5d" is a plain number with a degree suffix.
  // An m or s does, as in "10d30m".
  if (s.find('m') != std::string_view::npos || s.find('s') != std::string_view::npos) {
    sexagesimal(s, "dms", v, "declination");
    return v;
  }
  if (!s.empty() && (s.back() == 'd' || s.back() == 'D')) s.remove_suffix(1);
  return number(s, "declination");
}

// Returns degrees: 30" becomes 30 / 3600, and a number with no suffix is in degrees already. Only
// the last character is taken as a unit, so a compound such as 5'30" fails in number.
double angle(std::string_view s, std::string_view what) {
  if (s.empty()) throw Failure{"empty " + std::string(what)};
  double scale = 1.0;
  if (s.back() == '"') {
    scale = 1.0 / 3600.0;
    s.remove_suffix(1);
  } else if (s.back() == '\'') {
    scale = 1.0 / 60.0;
    s.remove_suffix(1);
  } else if (s.back() == 'd' || s.back() == 'D') {
    s.remove_suffix(1);
  }
  return number(s, what) * scale;
}

// The arguments of a shape: "(a, b, c)" or "a b c", commas or blanks.
std::vector<std::string_view> arguments(std::string_view s) {
  s = trim(s);
  if (!s.empty() && s.front() == '(') {
    const std::size_t close = s.find(')');
    if (close == std::string_view::npos) throw Failure{"no closing parenthesis"};
    if (!trim(s.substr(close + 1)).empty())
      throw Failure{"'" + std::string(trim(s.substr(close + 1))) + "' after the shape"};
    // Drops both parentheses: in "(1,2)" close is 4, and the 3 characters from index 1 are "1,2".
    s = s.substr(1, close - 1);
  }
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (std::isspace(static_cast<unsigned char>(s[i])) || s[i] == ',')) ++i;
    std::size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) && s[j] != ',') ++j;
    // j equals i only when separators end the text; that empty piece is not an argument.
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Both bounds are inclusive. shape_of relies on this check before it indexes the arguments, and
// tests the size again for the optional last one.
void need(const std::vector<std::string_view>& args, std::size_t lo, std::size_t hi,
          const std::string& shape, const char* form) {
  if (args.size() < lo || args.size() > hi)
    throw Failure{shape + " takes " + form + ", not " + std::to_string(args.size()) + " arguments"};
}

Shape shape_of(const std::string& name, const std::vector<std::string_view>& a) {
  if (name == "circle") {
    need(a, 3, 3, name, "ra, dec, radius");
    return cone_shape(right_ascension(a[0]), declination(a[1]), angle(a[2], "radius"));
  }
  if (name == "ellipse") {
    need(a, 4, 5, name, "ra, dec, r1, r2 [, angle] (an elliptical annulus is not supported)");
    // The angle passed on is the text's plus 90 degrees: 30 becomes 120, and a missing angle,
    // counted as 0, becomes 90. The box below passes its angle unchanged.
    const double pa = a.size() == 5 ? angle(a[4], "angle") + 90.0 : 90.0;
    return ellipse_shape(right_ascension(a[0]), declination(a[1]), angle(a[2], "r1"),
                         angle(a[3], "r2"), pa);
  }
  if (name == "box") {
    need(a, 4, 5, name, "ra, dec, width, height [, angle] (a box annulus is not supported)");
    return rectangle_shape(right_ascension(a[0]), declination(a[1]), angle(a[2], "width"),
                           angle(a[3], "height"), a.size() == 5 ? angle(a[4], "angle") : 0.0);
  }
  if (name == "polygon") {
    // The even count is also what keeps a[i + 1] in range in the loop.
    if (a.size() < 6 || a.size() % 2 != 0)
      throw Failure{"polygon takes pairs ra, dec for 3 vertices or more, not " +
                    std::to_string(a.size()) + " arguments"};
    std::vector<double> ra, dec;
    for (std::size_t i = 0; i < a.size(); i += 2) {
      ra.push_back(right_ascension(a[i]));
      dec.push_back(declination(a[i + 1]));
    }
    return polygon_shape(ra, dec);
  }
  // read_ds9_region tests the name against the same four shapes before calling, so a new shape has
  // to be added in both places.
  throw Failure{"unsupported shape '" + name +
                "' (circle, ellipse, box and polygon are supported)"};
}

// Digits count, so that "fk5" and "j2000" are read as one word.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Why TEXT is no text a region file can hold, or empty: UTF-16 (by its
// byte-order mark, or NUL bytes between ASCII ones), or NUL bytes.
std::string not_text(std::string_view text) {
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
    return "the file is UTF-16 text (it begins with a UTF-16 byte-order mark): save it as "
           "UTF-8 or ASCII";
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return {};
  // An ASCII letter in UTF-16 is a pair with one zero byte, so a NUL shows up in the first two
  // bytes. A NUL found only later gets the general message.
  if (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0'))
    return "the file is UTF-16 text (NUL bytes between its letters): save it as UTF-8 or ASCII";
  return "a NUL byte: the file is not text";
}

}  // namespace

// All or nothing: on an error the shapes and lines are empty, and error and error_line are set.
// Otherwise lines[i] is the line number of shapes[i].
Ds9Reading read_ds9_region(std::string_view text) {
  FpScope scope;
  Ds9Reading out;
  // A UTF-8 byte-order mark, as some editors write, is no part of the text.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (const std::string why = not_text(text); !why.empty()) {
    // A byte-order mark can come without any NUL; the minimum then keeps the end of the count
    // within the text.
    const std::size_t nul = std::min(text.find('\0'), text.size());
    out.error_line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + nul, '\n'));
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) out.error_line = 1;
    out.error = why;
    return out;
  }
  // Set once for the whole text, so a coordinate system holds for the shapes on all later lines.
  bool have_frame = false;
  int line_no = 0;
  while (!text.empty() || line_no == 0) {
    ++line_no;
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    try {
      // Parts separated by semicolons; a # begins a comment or properties,
      // except within quotes or braces of a property (gone with it).
      const std::size_t hash = line.find('#');
      std::string_view body = line.substr(0, hash);
      while (!body.empty()) {
        const std::size_t semi = body.find(';');
        const std::string_view part = trim(body.substr(0, semi));
        // body moves on before the part is examined, so each continue below still makes progress.
        body = semi == std::string_view::npos ? std::string_view{} : body.substr(semi + 1);
        if (part.empty()) continue;
        // The word runs from w to e, and w is 1 after a sign. The tests for w == 0 below therefore
        // accept global and the coordinate systems only unsigned; a minus marks an excluded shape.
        std::size_t w = 0;
        bool excluded = false;
        if (part[0] == '-' || part[0] == '+') {
          excluded = part[0] == '-';
          w = 1;
        }
        std::size_t e = w;
        while (e < part.size() && is_word_char(part[e])) ++e;
        const std::string word = lower(part.substr(w, e - w));
        if (word.empty())
          throw Failure{"'" + std::string(part) + "' is no shape or coordinate system"};
        // Leaves the loop over parts, so whatever follows on this line, even after a semicolon, is
        // skipped.
        if (w == 0 && word == "global") break;  // properties only
        // The word must be the whole part: "fk5 circle(1,2,3)" without a semicolon ends as an
        // unsupported shape 'fk5'.
        if (w == 0 && e == part.size() && (word == "fk5" || word == "icrs" || word == "j2000")) {
          have_frame = true;
          continue;
        }
        if (w == 0 && e == part.size() &&
            (word == "image" || word == "physical" || word == "galactic" || word == "ecliptic" ||
             word == "fk4" || word == "b1950" || word == "linear" || word == "amplifier" ||
             word == "detector" || word == "wcs" || word.rfind("wcs", 0) == 0)) {
          throw Failure{"unsupported coordinate system '" + word +
                        "' (fk5 and icrs are supported)"};
        }
        if (word != "circle" && word != "ellipse" && word != "box" && word != "polygon")
          throw Failure{"unsupported shape '" + word +
                        "' (circle, ellipse, box and polygon are supported)"};
        if (!have_frame)
          throw Failure{"a shape before any coordinate system (give fk5 or icrs first)"};
        // shape_of throws before anything is stored, so shapes and lines grow together.
        Shape s = shape_of(word, arguments(part.substr(e)));
        s.excluded = excluded;
        out.shapes.push_back(std::move(s));
        out.lines.push_back(line_no);
      }
    } catch (const Failure& f) {
      // Shapes read from earlier lines are dropped too, so a caller never gets part of a region.
      out.shapes.clear();
      out.lines.clear();
      out.error_line = line_no;
      out.error = f.text;
      return out;
    }
    if (text.empty()) break;
  }
  if (out.shapes.empty()) {
    out.error_line = line_no;
    out.error = "no shape in the region text";
  }
  return out;
}

}  // namespace tiles
