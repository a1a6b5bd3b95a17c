// JSON values for the control socket: one line of text in, one value out,
// and back.  Numbers are doubles (integers up to 2^53 are exact); strings
// are bytes, with \u escapes (surrogate pairs joined) written as UTF-8.
//
// The reader is strict (RFC 8259 grammar, nothing after the value but
// blanks) and bounded: nesting deeper than kMaxDepth is refused, so no line
// can exhaust the stack.  Every refusal says why and at which byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class JsonValue {
  public:
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    static constexpr int kMaxDepth = 32;

    JsonValue() = default;
    static JsonValue null() { return JsonValue(); }
    static JsonValue boolean(bool b);
    static JsonValue number(double d);
    static JsonValue string(std::string s);
    static JsonValue array();
    static JsonValue object();

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::kNull; }
    bool is_bool() const { return kind_ == Kind::kBool; }
    bool is_number() const { return kind_ == Kind::kNumber; }
    bool is_string() const { return kind_ == Kind::kString; }
    bool is_array() const { return kind_ == Kind::kArray; }
    bool is_object() const { return kind_ == Kind::kObject; }
    // True for a number that is a whole number in [lo, hi].
    bool is_int_in(double lo, double hi) const;

    bool as_bool() const { return b_; }
    double as_number() const { return d_; }
    const std::string &as_string() const { return s_; }
    const std::vector<JsonValue> &items() const { return items_; }
    // Object members in the order they were added (a repeated key keeps its last value).
    const std::vector<std::pair<std::string, JsonValue>> &members() const { return members_; }
    // The member, or null when absent.
    const JsonValue *get(std::string_view key) const;

    JsonValue &push(JsonValue v);
    JsonValue &set(std::string key, JsonValue v);

    // Compact text, on one line (control characters and quotes escaped).
    std::string dump() const;

  private:
    Kind kind_ = Kind::kNull;
    bool b_ = false;
    double d_ = 0;
    std::string s_;
    std::vector<JsonValue> items_;
    std::vector<std::pair<std::string, JsonValue>> members_;
};

// Reads one value from text; false with *error set when it is not JSON.
bool json_parse(std::string_view text, JsonValue *out, std::string *error);
