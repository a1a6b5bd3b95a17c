// The JSON reader (recursive descent with a depth bound) and writer.
// Invariant: the reader never reads past the end of its text and never
// recurses deeper than JsonValue::kMaxDepth.
#include "sim/host/json_value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

JsonValue JsonValue::boolean(bool b) {
    JsonValue v;
    v.kind_ = Kind::kBool;
    v.b_ = b;
    return v;
}

// Accepts infinities and NaN as they come; dump writes them as null, because JSON has no spelling
// for them.
JsonValue JsonValue::number(double d) {
    JsonValue v;
    v.kind_ = Kind::kNumber;
    v.d_ = d;
    return v;
}

// The bytes are kept as given, without any check of their encoding; escaping happens later, in
// dump_string.
JsonValue JsonValue::string(std::string s) {
    JsonValue v;
    v.kind_ = Kind::kString;
    v.s_ = std::move(s);
    return v;
}

JsonValue JsonValue::array() {
    JsonValue v;
    v.kind_ = Kind::kArray;
    return v;
}

JsonValue JsonValue::object() {
    JsonValue v;
    v.kind_ = Kind::kObject;
    return v;
}

// The comparison with floor rejects fractions and also NaN, which equals nothing, itself included.
// Both bounds are inclusive: with lo 0 and hi 10, 10 passes while 10.5 and 11 fail. The kind is
// tested first because d_ is 0 in a value that is not a number.
bool JsonValue::is_int_in(double lo, double hi) const {
    return kind_ == Kind::kNumber && d_ == std::floor(d_) && d_ >= lo && d_ <= hi;
}

// A linear scan that does not look at the kind: a value without members, such as a number or an
// array, answers null just like an object that lacks the key. The pointer goes into members_, so a
// later set that adds a member can leave it dangling.
const JsonValue *JsonValue::get(std::string_view key) const {
    for (const auto &m : members_)
        if (m.first == key) return &m.second;
    return nullptr;
}

// Appends without changing the kind, so the value should come from array() for dump to show the
// item. The reference returned is good only until the next push, which may move the items.
JsonValue &JsonValue::push(JsonValue v) {
    items_.push_back(std::move(v));
    return items_.back();
}

// Replaces the value in place when the key is known, so a repeated key keeps its first position
// but takes its last value: setting a, b, then a again leaves the order a, b. This keeps the keys
// unique, which get relies on when it stops at the first match.
JsonValue &JsonValue::set(std::string key, JsonValue v) {
    for (auto &m : members_) {
        if (m.first == key) {
            m.second = std::move(v);
            return m.second;
        }
    }
    members_.emplace_back(std::move(key), std::move(v));
    return members_.back().second;
}

namespace {

void dump_string(const std::string &s, std::string *out) {
    out->push_back('"');
    // The loop variable is unsigned so that bytes from 0x80 up, the parts of UTF-8 sequences, do
    // not turn negative and fall under the 0x20 test; they are copied through unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"': *out += "\\\""; break;
            case '\\': *out += "\\\\"; break;
            case '\n': *out += "\\n"; break;
            case '\r': *out += "\\r"; break;
            case '\t': *out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    snprintf(buf, sizeof buf, "\\u%04x", c);
                    *out += buf;
                } else {
                    out->push_back((char)c);
                }
        }
    }
    out->push_back('"');
}

void dump_value(const JsonValue &v, std::string *out) {
    switch (v.kind()) {
        case JsonValue::Kind::kNull: *out += "null"; break;
        case JsonValue::Kind::kBool: *out += v.as_bool() ? "true" : "false"; break;
        // Whole numbers below 2^53 in magnitude are printed without exponent or fraction, so 5.0
        // comes out as 5. The others get 17 significant digits, enough to read back the same
        // double: 0.1 is written 0.10000000000000001, and 1e20 is written 1e+20.
        case JsonValue::Kind::kNumber: {
            double d = v.as_number();
            char buf[32];
            if (!std::isfinite(d)) {
                *out += "null";
            } else if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
                snprintf(buf, sizeof buf, "%.0f", d);
                *out += buf;
            } else {
                snprintf(buf, sizeof buf, "%.17g", d);
                *out += buf;
            }
            break;
        }
        case JsonValue::Kind::kString: dump_string(v.as_string(), out); break;
        case JsonValue::Kind::kArray: {
            out->push_back('[');
            bool first = true;
            for (const auto &i : v.items()) {
                if (!first) out->push_back(',');
                first = false;
                dump_value(i, out);
            }
            out->push_back(']');
            break;
        }
        case JsonValue::Kind::kObject: {
            out->push_back('{');
            bool first = true;
            for (const auto &m : v.members()) {
                if (!first) out->push_back(',');
                first = false;
                dump_string(m.first, out);
                out->push_back(':');
                dump_value(m.second, out);
            }
            out->push_back('}');
            break;
        }
    }
}

// Recursive descent over t_ with one cursor, p_, that only moves forward. Each parsing method
// starts at the cursor and leaves it just past what it consumed; on a refusal it returns false
// with error set, and the callers pass that false straight up, so the first refusal is the one
// reported. The cursor never passes t_.size(), which keeps the size subtraction in hex4 from
// wrapping and the substr calls from throwing.
class Reader {
  public:
    explicit Reader(std::string_view t) : t_(t) {}

    // Chooses the rule from the first character, without consuming it. The outermost value has
    // depth 1 and each array or object passes depth + 1 to its contents, so a value at depth 33 is
    // refused even if it is a plain number.
    bool value(JsonValue *out, int depth) {
        blanks();
        if (depth > JsonValue::kMaxDepth) return fail("nested too deeply");
        if (p_ >= t_.size()) return fail("a value was expected");
        char c = t_[p_];
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            std::string s;
            if (!string(&s)) return false;
            *out = JsonValue::string(std::move(s));
            return true;
        }
        // A failed word leaves the cursor in place, so the next candidate starts at the same byte.
        // Letters that follow a matched word, as in truex, are refused by the enclosing array or
        // object, or by end().
        if (word("true")) return (*out = JsonValue::boolean(true), true);
        if (word("false")) return (*out = JsonValue::boolean(false), true);
        if (word("null")) return (*out = JsonValue::null(), true);
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        return fail("a value was expected");
    }

    bool end() {
        blanks();
        return p_ == t_.size() || fail("text after the value");
    }

    std::string error;

  private:
    bool fail(const char *why) {
        char buf[96];
        snprintf(buf, sizeof buf, "not JSON: %s at byte %zu", why, p_);
        error = buf;
        return false;
    }

    void blanks() {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
    }

    // substr shortens itself at the end of the text, so a cut-off word such as tru compares
    // unequal instead of reading too far.
    bool word(std::string_view w) {
        if (t_.substr(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Checks the JSON grammar by hand before converting, because strtod alone would also accept
    // forms such as hexadecimal, inf or a leading plus sign.
    bool number(JsonValue *out) {
        size_t start = p_;
        if (t_[p_] == '-') ++p_;
        if (p_ >= t_.size() || !digit(t_[p_])) return fail("a digit was expected");
        // A leading zero stands alone: for 01 the number ends after the 0, and the 1 left over is
        // refused by whoever reads next.
        if (t_[p_] == '0') {
            ++p_;
        } else {
            while (p_ < t_.size() && digit(t_[p_])) ++p_;
        }
        if (p_ < t_.size() && t_[p_] == '.') {
            ++p_;
            if (p_ >= t_.size() || !digit(t_[p_])) return fail("a digit was expected");
            while (p_ < t_.size() && digit(t_[p_])) ++p_;
        }
        if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
            ++p_;
            if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
            if (p_ >= t_.size() || !digit(t_[p_])) return fail("a digit was expected");
            while (p_ < t_.size() && digit(t_[p_])) ++p_;
        }
        // The copy supplies the terminating zero that strtod needs and a string_view does not
        // promise. It also stops the conversion at the end of the number.
        std::string text(t_.substr(start, p_ - start));
        *out = JsonValue::number(strtod(text.c_str(), nullptr));
        return true;
    }

    bool hex4(unsigned *out) {
        if (t_.size() - p_ < 4) return fail("a \\u escape needs four hex digits");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = t_[p_++];
            v <<= 4;
            if (digit(c))
                v |= (unsigned)(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= (unsigned)(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= (unsigned)(c - 'A' + 10);
            else
                return fail("a \\u escape needs four hex digits");
        }
        *out = v;
        return true;
    }

    // Writes one code point in one to four bytes, six bits to each continuation byte. U+00E9
    // becomes C3 A9 and U+20AC becomes E2 82 AC. The caller has already joined or refused
    // surrogates, so none arrives here.
    static void utf8(unsigned cp, std::string *s) {
        if (cp < 0x80) {
            s->push_back((char)cp);
        } else if (cp < 0x800) {
            s->push_back((char)(0xC0 | (cp >> 6)));
            s->push_back((char)(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s->push_back((char)(0xE0 | (cp >> 12)));
            s->push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            s->push_back((char)(0x80 | (cp & 0x3F)));
        } else {
            s->push_back((char)(0xF0 | (cp >> 18)));
            s->push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
            s->push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            s->push_back((char)(0x80 | (cp & 0x3F)));
        }
    }

    // Entered with the cursor on the opening quote, which the callers have checked. Appends the
    // decoded bytes to *s, so the callers pass an empty string; after a refusal it may hold part
    // of the text.
    bool string(std::string *s) {
        ++p_; // the opening quote
        for (;;) {
            if (p_ >= t_.size()) return fail("the string is not closed");
            unsigned char c = (unsigned char)t_[p_++];
            if (c == '"') return true;
            if (c < 0x20) return fail("a control character in a string");
            if (c != '\\') {
                s->push_back((char)c);
                continue;
            }
            if (p_ >= t_.size()) return fail("the string is not closed");
            char e = t_[p_++];
            switch (e) {
                case '"': s->push_back('"'); break;
                case '\\': s->push_back('\\'); break;
                case '/': s->push_back('/'); break;
                case 'b': s->push_back('\b'); break;
                case 'f': s->push_back('\f'); break;
                case 'n': s->push_back('\n'); break;
                case 'r': s->push_back('\r'); break;
                case 't': s->push_back('\t'); break;
                case 'u': {
                    unsigned cp;
                    if (!hex4(&cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        unsigned lo;
                        if (t_.substr(p_, 2) != "\\u") return fail("a high surrogate without its low one");
                        p_ += 2;
                        if (!hex4(&lo)) return false;
                        if (lo < 0xDC00 || lo >= 0xE000) return fail("a high surrogate without its low one");
                        // Each half carries ten bits above the base 0x10000. For D83D and DE00
                        // that is 0x10000 + 0xF400 + 0x200 = 0x1F600, which utf8 writes as F0 9F
                        // 98 80.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        return fail("a lone low surrogate");
                    }
                    utf8(cp, s);
                    break;
                }
                default: return fail("an unknown escape");
            }
        }
    }

    bool array(JsonValue *out, int depth) {
        ++p_;
        *out = JsonValue::array();
        blanks();
        // The empty array is handled before the loop, because the loop demands a value at each
        // turn. That is also why a trailing comma, as in [1,], is refused.
        if (p_ < t_.size() && t_[p_] == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            JsonValue item;
            if (!value(&item, depth + 1)) return false;
            out->push(std::move(item));
            blanks();
            if (p_ >= t_.size()) return fail("the array is not closed");
            char c = t_[p_++];
            if (c == ']') return true;
            if (c != ',') return fail("',' or ']' was expected");
        }
    }

    bool object(JsonValue *out, int depth) {
        ++p_;
        *out = JsonValue::object();
        blanks();
        if (p_ < t_.size() && t_[p_] == '}') {
            ++p_;
            return true;
        }
        // After a comma the loop demands another quoted name, so {"a":1,} is refused. Blanks are
        // skipped here before the name and again around the colon and the value.
        for (;;) {
            blanks();
            if (p_ >= t_.size() || t_[p_] != '"') return fail("a member name was expected");
            std::string key;
            if (!string(&key)) return false;
            blanks();
            if (p_ >= t_.size() || t_[p_] != ':') return fail("':' was expected");
            ++p_;
            JsonValue v;
            if (!value(&v, depth + 1)) return false;
            // Goes through set, so in {"a":1,"a":2} the second value replaces the first.
            out->set(std::move(key), std::move(v));
            blanks();
            if (p_ >= t_.size()) return fail("the object is not closed");
            char c = t_[p_++];
            if (c == '}') return true;
            if (c != ',') return fail("',' or '}' was expected");
        }
    }

    std::string_view t_;
    size_t p_ = 0;
};

} // namespace

std::string JsonValue::dump() const {
    std::string out;
    dump_value(*this, &out);
    return out;
}

// *error is written only on failure. *out may already be changed by then: for [1,2 it holds an
// array of two items, so use it only after true.
bool json_parse(std::string_view text, JsonValue *out, std::string *error) {
    Reader r(text);
    // end() runs only after a complete value and refuses anything but blanks behind it.
    if (r.value(out, 1) && r.end()) return true;
    *error = r.error;
    return false;
}
