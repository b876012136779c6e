// The tests' virtual terminal and asciicast reader (see record_vterm.h).
// Lines and columns are 1-based, as in the escapes.
#include "record_vterm.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/palette.h"

namespace vterm {

namespace {

// ---- JSON, as much as a cast needs ------------------------------------------
struct Json {
  // Type tells which of the members below is meaningful. A Bool does not keep whether it was true
  // or false.
  enum Kind { Null, Number, String, Array, Object, Bool } Type = Null;
  double Value = 0;
  std::string Text;
  std::vector<Json> Items;        // Array; an object's values
  std::vector<std::string> Keys;  // Object: the name of each of Items
  // Returns the first match if a name is repeated, or null if the name is absent. The pointer
  // leads into Items, so it holds only while this object lives and its Items are not changed.
  const Json* Field(const std::string& name) const {
    for (size_t i = 0; i < Keys.size(); ++i) {
      if (Keys[i] == name) return &Items[i];
    }
    return nullptr;
  }
};

// A recursive-descent reader over one line. At is the next unread character; each method moves it
// past what it accepted. After a false return, At and the output may be left halfway, so the
// caller gives up on the line.
struct JsonReader {
  std::string_view In;
  size_t At = 0;
  // A newline is not skipped: CheckCast has already split the text at newlines.
  void Blank() {
    while (At < In.size() && (In[At] == ' ' || In[At] == '\t' || In[At] == '\r')) ++At;
  }
  bool Hex4(unsigned& v) {
    if (At + 4 > In.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = In[At++];
      v = v * 16 + (c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99);
      if (v > 0xFFFF) return false;
    }
    return true;
  }
  // Appends the decoded string to out, so callers pass an empty one. At must be on the opening
  // quote and ends just past the closing one.
  bool Str(std::string& out) {
    if (At >= In.size() || In[At] != '"') return false;
    ++At;
    while (At < In.size() && In[At] != '"') {
      const char c = In[At++];
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (At >= In.size()) return false;
      const char e = In[At++];
      // strchr also finds the terminating NUL, hence the separate test of e against 0 below. The
      // position found indexes the parallel string of results: n is at 5, where the newline
      // stands.
      const char* simple = std::strchr("\"\\/bfnrt", e);
      if (e != 'u') {
        if (simple == nullptr || e == 0) return false;
        out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
        continue;
      }
      unsigned code;
      if (!Hex4(code)) return false;
      // A character above U+FFFF comes as a surrogate pair, and the high half must be followed at
      // once by an escaped low half. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      if (code >= 0xD800 && code < 0xDC00) {
        unsigned low;
        if (At + 2 > In.size() || In[At] != '\\' || In[At + 1] != 'u') return false;
        At += 2;
        if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      }
      plat::AppendUtf8(out, code);
    }
    if (At >= In.size()) return false;
    ++At;
    return true;
  }
  // Reads one value of any kind into v, which must be fresh, since Items, Keys and Text are
  // appended to. What follows the value is left for the caller to judge.
  bool Value(Json& v) {
    Blank();
    if (At >= In.size()) return false;
    const char c = In[At];
    if (c == '"') {
      v.Type = Json::String;
      return Str(v.Text);
    }
    if (c == '[' || c == '{') {
      const bool array = c == '[';
      v.Type = array ? Json::Array : Json::Object;
      ++At;
      Blank();
      // An empty array or object is settled here, because the loop below demands an item first.
      // That also makes a trailing comma an error: after it, a closing bracket is neither a value
      // nor a key.
      if (At < In.size() && In[At] == (array ? ']' : '}')) return ++At, true;
      for (;;) {
        Blank();
        if (!array) {
          // Keys and Items grow in step, one of each per turn, which is what lets Field use the
          // same index for both.
          v.Keys.emplace_back();
          if (!Str(v.Keys.back())) return false;
          Blank();
          if (At >= In.size() || In[At++] != ':') return false;
        }
        v.Items.emplace_back();
        if (!Value(v.Items.back())) return false;
        Blank();
        if (At >= In.size()) return false;
        if (In[At] == ',') {
          ++At;
          continue;
        }
        if (In[At++] != (array ? ']' : '}')) return false;
        return true;
      }
    }
    // Matches a prefix only. In "nullx" the x stays unread and fails the caller's check for a
    // comma, a closing bracket or the end of the line.
    for (std::string_view word : {"true", "false", "null"}) {
      if (In.substr(At, word.size()) == word) {
        At += word.size();
        v.Type = word == "null" ? Json::Null : Json::Bool;
        return true;
      }
    }
    const size_t start = At;
    while (At < In.size() && std::strchr("+-0123456789.eE", In[At]) != nullptr && In[At] != 0) ++At;
    if (At == start) return false;
    v.Type = Json::Number;
    v.Value = std::stod(std::string(In.substr(start, At - start)));
    return true;
  }
};

// The whole line must be one value: anything but blanks after it makes the result false.
bool ParseLine(std::string_view line, Json& value) {
  JsonReader reader{line};
  if (!reader.Value(value)) return false;
  reader.Blank();
  return reader.At == line.size();
}

// ---- The virtual terminal -------------------------------------------------------
struct Cell {
  // A fresh cell is a blank in the default colours. The -1 cannot be confused with a colour set by
  // SGR, which accepts 0 to 255.
  char32_t Glyph = ' ';
  int Fg = -1, Bg = -1;  // 256-colour entries; -1 the default
  bool Blink = false;
};

struct Terminal {
  Cell Cells[stream::PageLines][stream::PageColumns];
  // Holds the current colours and blink for the glyphs to come; its own Glyph is not used.
  Cell Pen;
  int Line = 1, Column = 1;
  bool WrapNext = false;  // the last column was written: the next glyph wraps
  bool CursorOn = true;
  std::string Error;

  // Keeps the first reason if called again, and returns false so that a caller can return its
  // result directly.
  bool Fail(const std::string& why) {
    if (Error.empty()) Error = why;
    return false;
  }
  // An omitted parameter is -1, leaving its default to the caller: "" gives {-1}, ";5" gives {-1,
  // 5} and "12;5" gives {12, 5}. The text must hold just digits and semicolons, which Escape
  // checks beforehand.
  std::vector<int> Params(std::string_view text) {
    std::vector<int> params(1, -1);
    for (char c : text) {
      if (c == ';') params.push_back(-1);
      else params.back() = (params.back() < 0 ? 0 : params.back() * 10) + (c - '0');
    }
    return params;
  }
  // Applies the codes from left to right, so "0;5;38;5;12" resets the pen, turns blink on and sets
  // foreground 12. An omitted code counts as 0, so a bare "m" is a reset, and a reset is the one
  // way blink goes off.
  bool Sgr(const std::vector<int>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
      const int code = p[i] < 0 ? 0 : p[i];
      if (code == 0) {
        Pen = Cell{};
      } else if (code == 5) {
        Pen.Blink = true;
      } else if ((code == 38 || code == 48) && i + 2 < p.size() && p[i + 1] == 5 && p[i + 2] >= 0 && p[i + 2] < 256) {
        (code == 38 ? Pen.Fg : Pen.Bg) = p[i + 2];
        // Steps over the 5 and the colour number; otherwise that 5 would be taken for the blink
        // code on the next turn.
        i += 2;
      } else {
        return Fail("unknown SGR " + std::to_string(code));
      }
    }
    return true;
  }
  // Carries out one CSI sequence, given the text between the bracket and the final letter.
  // Anything outside the few forms below is an error rather than ignored.
  bool Escape(std::string_view params, char final) {
    const bool privateMode = !params.empty() && params[0] == '?';
    if (privateMode) params.remove_prefix(1);
    for (char c : params) {
      if ((c < '0' || c > '9') && c != ';') return Fail("bad escape parameters");
    }
    const std::vector<int> p = Params(params);
    if (privateMode && (final == 'h' || final == 'l') && p.size() == 1 && p[0] == 25) {
      CursorOn = final == 'h';
      return true;
    }
    if (privateMode) return Fail("unknown private escape");
    if (final == 'm') return Sgr(p);
    if (final == 'H') {
      // Missing or zero coordinates mean 1. A position beyond the page is refused, where a real
      // terminal would clamp it and hide the mistake.
      const int line = p[0] < 1 ? 1 : p[0], column = p.size() < 2 || p[1] < 1 ? 1 : p[1];
      if (p.size() > 2 || line > stream::PageLines || column > stream::PageColumns) return Fail("cursor off the screen");
      Line = line;
      Column = column;
      // An explicit move cancels the pending wrap; without this the next glyph would go to the
      // line below.
      WrapNext = false;
      return true;
    }
    if (final == 'J' && p.size() == 1 && p[0] == 2) {
      // Cleared cells take the pen's colours but not its blink. The cursor and a pending wrap stay
      // as they were.
      for (auto& row : Cells) {
        for (Cell& cell : row) cell = Cell{' ', Pen.Fg, Pen.Bg, false};
      }
      return true;
    }
    return Fail(std::string("unknown escape ") + final);
  }
  bool Glyph(char32_t c) {
    // The wrap is put off until another glyph arrives, so the bottom right cell can be filled
    // without scrolling; one more glyph after that is an error.
    if (WrapNext) {
      if (Line == stream::PageLines) return Fail("text runs off the bottom (the screen would scroll)");
      ++Line;
      Column = 1;
      WrapNext = false;
    }
    Cells[Line - 1][Column - 1] = Cell{c, Pen.Fg, Pen.Bg, Pen.Blink};
    if (Column == stream::PageColumns) WrapNext = true;
    else ++Column;
    return true;
  }
  // Plays one event's text. Nothing is carried over between calls, so an escape or a UTF-8
  // character split across two events is refused.
  bool Feed(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      if (lead == 0x1B) {
        if (i + 1 >= text.size() || text[i + 1] != '[') return Fail("an escape that is not CSI");
        // end runs to the first character that is no parameter, the final letter. For ESC[1;31H at
        // i = 0 it stops at 6: the parameters are the 4 characters from 2, and reading resumes at
        // 7.
        size_t end = i + 2;
        while (end < text.size() && (text[end] == '?' || text[end] == ';' || (text[end] >= '0' && text[end] <= '9'))) ++end;
        if (end >= text.size()) return Fail("an escape cut short");
        if (!Escape(text.substr(i + 2, end - i - 2), text[end])) return false;
        i = end + 1;
        continue;
      }
      if (lead < 0x20 || lead == 0x7F) return Fail("a control character in the text");
      // The lead byte's high bits give the length; 0 marks a byte that cannot begin a character.
      // The mask 0x7F >> length then keeps the lead's payload: E2 96 88 has length 3 and yields 2,
      // then 0x96, then 0x2588.
      const int length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 0;
      if (length == 0 || i + length > text.size()) return Fail("bad UTF-8");
      char32_t c = length == 1 ? lead : lead & (0x7F >> length);
      for (int k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      if (!Glyph(c)) return false;
      i += length;
    }
    return true;
  }
};

// The 256-colour entry of each DOS colour.
int Entry(int colour) {
  // Built on the first call and kept, as Compare asks for two entries per cell.
  static const auto table = [] {
    std::vector<int> entries;
    for (const auto& rgb : plat::CgaRgb) entries.push_back(plat::Nearest256(rgb));
    return entries;
  }();
  return table[colour];
}

// The first difference between the terminal and the page, or "".
std::string Compare(const Terminal& t, const stream::Page& page) {
  for (int line = 1; line <= stream::PageLines; ++line) {
    for (int column = 1; column <= stream::PageColumns; ++column) {
      const uint8_t* cell = page.Cells + 2 * ((line - 1) * stream::PageColumns + column - 1);
      const Cell& shown = t.Cells[line - 1][column - 1];
      const Cell want{plat::Cp437ToUnicode(cell[0]), Entry(cell[1] & 0x0F), Entry(cell[1] >> 4 & 0x07),
                      (cell[1] & 0x80) != 0};
      if (shown.Glyph != want.Glyph || shown.Fg != want.Fg || shown.Bg != want.Bg || shown.Blink != want.Blink) {
        return "cell " + std::to_string(line) + "," + std::to_string(column) + " differs";
      }
    }
  }
  if (t.CursorOn != page.CursorVisible) return "cursor shown differs";
  // The position matters only while the cursor shows. A pending wrap counts as a difference even
  // when line and column agree, as the next glyph would land elsewhere.
  if (page.CursorVisible && (t.Line != page.CursorLine || t.Column != page.CursorColumn || t.WrapNext))
    return "cursor position differs";
  return "";
}

}  // namespace

// Plays cast and recording side by side: the terminal takes the events, the page takes the frames
// due by each event's time, and the two are compared after every event and once more at the end.
// The reader is consumed on the way, and error is set only when the result is false.
bool CheckCast(const std::string& cast, record::Reader& reader, std::string& error) {
  std::vector<std::string_view> lines;
  // The pieces are views into cast. A newline at the very end adds no line, but an empty line in
  // between does, and fails as an event.
  for (size_t start = 0; start < cast.size();) {
    size_t end = cast.find('\n', start);
    if (end == std::string::npos) end = cast.size();
    lines.emplace_back(std::string_view(cast).substr(start, end - start));
    start = end + 1;
  }
  Json header;
  if (lines.empty() || !ParseLine(lines[0], header) || header.Type != Json::Object) {
    error = "line 1: not a JSON object";
    return false;
  }
  const Json* version = header.Field("version");
  const Json* width = header.Field("width");
  const Json* height = header.Field("height");
  const Json* stamp = header.Field("timestamp");
  // Value is 0 for anything but a number, so comparing it also rejects a wrong type. The timestamp
  // may be any number and therefore needs the test of its Type.
  if (!version || version->Value != 2 || !width || width->Value != 80 || !height || height->Value != 25 || !stamp ||
      stamp->Type != Json::Number) {
    error = "line 1: not an asciicast v2 header of 80x25 with a timestamp";
    return false;
  }
  Terminal terminal;
  stream::Page page = stream::BlankPage();
  stream::Frame frame;
  bool haveFrame = false, ended = false;
  // Starting at 0 also refuses a negative time in the first event. Equal times are allowed.
  double last = 0;
  for (size_t n = 1; n < lines.size(); ++n) {
    const std::string where = "line " + std::to_string(n + 1) + ": ";
    Json event;
    if (!ParseLine(lines[n], event) || event.Type != Json::Array || event.Items.size() != 3 ||
        event.Items[0].Type != Json::Number || event.Items[1].Text != "o" || event.Items[2].Type != Json::String) {
      error = where + "not an output event";
      return false;
    }
    if (event.Items[0].Value < last) {
      error = where + "time goes back";
      return false;
    }
    last = event.Items[0].Value;
    if (!terminal.Feed(event.Items[2].Text)) {
      error = where + terminal.Error;
      return false;
    }
    // The recording's page at this event's time.
    const auto at = static_cast<uint32_t>(last * 1000 + 0.5);
    // Applies the frames due by now. The first later one stays in frame, with haveFrame set, for a
    // following event. Frame times count from FirstMs: if that is 5000, an event at 1.5 s takes in
    // frames up to Ms 6500.
    for (;;) {
      if (!haveFrame && !ended) {
        std::string why;
        haveFrame = reader.Next(frame, why) == record::ReadStatus::Frame;
        ended = !haveFrame;
      }
      if (!haveFrame || frame.Ms - reader.FirstMs() > at) break;
      stream::ApplyFrame(page, frame);
      haveFrame = false;
    }
    const std::string difference = Compare(terminal, page);
    if (!difference.empty()) {
      error = where + difference + " at " + record::FormatTime(at);
      return false;
    }
  }
  // Frames after the last event change nothing that shows; a recording
  // without any shows nothing.
  std::string why;
  // After any event the loop above has left either a waiting frame or ended set, so this reads a
  // frame only for a cast that is just a header.
  if (!ended && !haveFrame) haveFrame = reader.Next(frame, why) == record::ReadStatus::Frame;
  if (lines.size() == 1 && !haveFrame) return true;
  // The waiting frame is applied before the next is read, since Next reuses the same variable.
  for (; haveFrame; haveFrame = reader.Next(frame, why) == record::ReadStatus::Frame) stream::ApplyFrame(page, frame);
  const std::string difference = Compare(terminal, page);
  if (!difference.empty()) {
    error = "at the end: " + difference;
    return false;
  }
  return true;
}

}  // namespace vterm
