#include "message_head.hpp"

#include "velmora/json_grammar.hpp"
#include "velmora/text.hpp"

namespace tabferry {

namespace {

using velmora::json::NumberText;
using velmora::json::Pos;
using velmora::json::StringText;

// Which value of the text is being read.
enum class Place { Other, Root, Top, Type, Id };

// The grammar's consumer that keeps the top-level object's "type" and "id" when they are
// strings, the last one of each counting.
class HeadReader : public velmora::json::Consumer<Place> {
 public:
  explicit HeadReader(MessageHead& head) : head_(head) {}

  void null(Place p, Pos) { not_a_string(p); }
  void boolean(Place p, bool, Pos) { not_a_string(p); }
  void number(Place p, const NumberText&, Pos) { not_a_string(p); }
  std::string* string_target(Place p) {
    if (p == Place::Type) return &head_.type.emplace();
    if (p == Place::Id) return &head_.id.emplace();
    return nullptr;
  }
  Place begin_array(Place p, int) {
    not_a_string(p);
    return Place::Other;
  }
  Place begin_object(Place p, int, std::size_t) {
    not_a_string(p);
    return p == Place::Root ? Place::Top : Place::Other;
  }
  std::string* key_target(Place object) {
    if (object != Place::Top) return nullptr;
    key_.clear();
    return &key_;
  }
  Place member(Place object, const StringText&, Pos) {
    if (object != Place::Top) return Place::Other;
    if (key_ == "type") return Place::Type;
    if (key_ == "id") return Place::Id;
    return Place::Other;
  }

 private:
  [[gnu::always_inline]] void not_a_string(Place p) {
    if (p == Place::Type) head_.type.reset();
    if (p == Place::Id) head_.id.reset();
  }

  MessageHead& head_;
  std::string key_;
};

}  // namespace

MessageHead scan_message_head(std::string_view text, std::string* error) {
  MessageHead head;
  velmora::json::Scanner scanner(text, true);
  HeadReader reader(head);
  if (!velmora::json::read(scanner, reader, Place::Root)) {
    if (error) *error = scanner.take_error();
    return MessageHead{};
  }
  head.json = true;
  return head;
}

std::optional<MessageHead> scan_unchecked_head(std::string_view text) {
  MessageHead head;
  velmora::json::Scanner scanner(text, velmora::json::Scanner::CheckUtf8{});
  HeadReader reader(head);
  if (velmora::json::read(scanner, reader, Place::Root)) {
    head.json = true;
    return head;
  }
  if (scanner.bad_utf8()) return std::nullopt;
  // Every byte before the one that broke a rule was checked: the scanner steps at most
  // one byte past it.
  const std::size_t stop = scanner.offset();
  if (!velmora::is_valid_utf8_from(text, stop > 0 ? stop - 1 : 0)) return std::nullopt;
  return MessageHead{};
}

}  // namespace tabferry
