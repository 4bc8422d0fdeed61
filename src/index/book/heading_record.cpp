/*
 * Packs a heading record into one byte string and reads it back, whole or only its first fields. A
 * full record is the bytes of encode_line followed by those of encode_numbers, and decode_record
 * needs both parts. Texts and lists carry a varint size or count in front, while the place has a
 * fixed width, so it can be overwritten later without moving the bytes after it. The reading side
 * steps a Source through the bytes, and its failure flag lets a caller test once after several
 * reads.
 */
#include "index/book/heading_record.h"

#include "index/hits/varint.h"

namespace locatrix {
namespace {

struct StringSink {
  std::string& bytes;
  void put(unsigned char byte) { bytes.push_back(static_cast<char>(byte)); }
};

void put_text(StringSink& sink, std::string_view text) {
  put_varint(sink, text.size());
  sink.bytes += text;
}

constexpr std::size_t PLACE_BYTES = 8;

// The low byte goes first whatever the machine's byte order: 0x0102 is written as 02, 01 and six
// zero bytes.
void put_place(StringSink& sink, std::uint64_t place) {
  for (std::size_t i = 0; i < PLACE_BYTES; ++i) {
    sink.put(static_cast<unsigned char>(place >> (8 * i)));
  }
}

void put_texts(StringSink& sink, const std::vector<std::string>& texts) {
  put_varint(sink, texts.size());
  for (const std::string& text : texts) put_text(sink, text);
}

// The bytes of an encoding, taken one value at a time.
struct Source {
  const unsigned char* at;
  const unsigned char* end;
  // Once set it stays set, and later reads give zero or empty without moving on.
  bool failed = false;

  std::uint64_t number() {
    std::uint64_t value = 0;
    if (failed) return 0;
    const unsigned char* const after = get_varint(at, end, value);
    if (after == nullptr) {
      failed = true;
      return 0;
    }
    at = after;
    return value;
  }

  std::uint64_t place() {
    if (failed || static_cast<std::size_t>(end - at) < PLACE_BYTES) {
      failed = true;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < PLACE_BYTES; ++i) {
      value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    }
    at += PLACE_BYTES;
    return value;
  }

  std::uint8_t byte() {
    if (failed || at == end) {
      failed = true;
      return 0;
    }
    return *at++;
  }

  // The view points into the encoded bytes, so it is good only as long as they are.
  std::string_view text() {
    const std::uint64_t size = number();
    // The size is compared with what is left rather than added to the pointer, so a huge size from
    // damaged bytes cannot carry it past the end.
    if (failed || size > static_cast<std::uint64_t>(end - at)) {
      failed = true;
      return {};
    }
    const std::string_view bytes(reinterpret_cast<const char*>(at), size);
    at += size;
    return bytes;
  }

  // A count of items that take a byte each at least: no more can be there.
  std::uint64_t count() {
    const std::uint64_t items = number();
    if (items > static_cast<std::uint64_t>(end - at)) failed = true;
    return failed ? 0 : items;
  }

  // The strings `out` holds are given the texts in turn, keeping their
  // room: a decode of each record in a sort's order allocates no more than
  // its longest texts need.
  void texts(std::vector<std::string>& out) {
    const std::uint64_t items = count();
    std::size_t held = 0;
    for (; held < items && !failed; ++held) {
      const std::string_view item = text();
      if (held < out.size()) {
        out[held].assign(item);
      } else {
        out.emplace_back(item);
      }
    }
    // Drops strings left from a longer list: after a record with three levels, one with a single
    // level leaves one string.
    out.resize(held);
  }
};

Source source_of(std::string_view bytes) {
  const auto* const start = reinterpret_cast<const unsigned char*>(bytes.data());
  return Source{start, start + bytes.size()};
}

}  // namespace

// Appends to what the string holds. decode_record reads the fields in this same order, and the
// key, place and look-up must stay in front, since record_order, record_lookup and the place
// setters count on that.
void encode_line(const HeadingRecord& record, std::string& out) {
  StringSink sink{out};
  put_text(sink, record.key);
  put_place(sink, record.place);
  sink.put(record.lookup);
  put_texts(sink, record.levels);
  put_texts(sink, record.see);
  put_texts(sink, record.see_also);
  put_text(sink, record.search);
  put_text(sink, record.group_key);
  put_text(sink, record.group_label);
  sink.put(record.group_symbols ? 1 : 0);
}

// Steps over the key to find the place, so the bytes must begin with a key and a whole place as
// encode_line writes them.
void set_record_place(std::string& bytes, std::uint64_t place) {
  Source source = source_of(bytes);
  source.text();
  const auto at =
      static_cast<std::size_t>(source.at - reinterpret_cast<const unsigned char*>(bytes.data()));
  for (std::size_t i = 0; i < PLACE_BYTES; ++i) {
    bytes[at + i] = static_cast<char>(static_cast<unsigned char>(place >> (8 * i)));
  }
}

// Counts a size byte for each seven bits of the key's length: a 200-byte key takes two, so its
// place starts at 202.
std::size_t record_place_offset(const HeadingRecord& record) {
  std::size_t varint = 1;
  for (std::uint64_t size = record.key.size(); size >= 0x80; size >>= 7) ++varint;
  return varint + record.key.size();
}

// Needs eight writable bytes at the pointer, laid out as put_place does.
void write_record_place(char* at, std::uint64_t place) {
  for (std::size_t i = 0; i < PLACE_BYTES; ++i) {
    at[i] = static_cast<char>(static_cast<unsigned char>(place >> (8 * i)));
  }
}

void encode_numbers(const NumberList& numbers, const std::vector<NumberCut>& cuts,
                    std::string& out) {
  StringSink sink{out};
  put_varint(sink, numbers.at);
  put_varint(sink, numbers.size);
  put_varint(sink, cuts.size());
  for (const NumberCut& cut : cuts) {
    put_varint(sink, cut.at);
    put_varint(sink, cut.before);
  }
}

// A reused record keeps its strings' room. On false it may be partly overwritten and should not be
// used.
bool decode_record(std::string_view bytes, HeadingRecord& record) {
  Source source = source_of(bytes);
  record.key = source.text();
  record.place = source.place();
  record.lookup = source.byte();
  source.texts(record.levels);
  source.texts(record.see);
  source.texts(record.see_also);
  record.search = source.text();
  record.group_key = source.text();
  record.group_label = source.text();
  record.group_symbols = source.byte() != 0;
  record.numbers.at = source.number();
  record.numbers.size = source.number();
  // The base is not part of the encoding, so it is reset here lest a reused record keep an old
  // one.
  record.numbers.base = 0;
  const std::uint64_t cuts = source.count();
  record.cuts.clear();
  for (std::uint64_t i = 0; i < cuts && !source.failed; ++i) {
    NumberCut& cut = record.cuts.emplace_back();
    cut.at = source.number();
    cut.before = source.number();
  }
  // Bytes left over after the last cut count as a failure too.
  return !source.failed && source.at == source.end;
}

// Copies nothing and stops after the place, which keeps comparing records cheap; the key points
// into the given bytes.
bool record_order(std::string_view bytes, std::string_view& key, std::uint64_t& place) {
  Source source = source_of(bytes);
  key = source.text();
  place = source.place();
  return !source.failed;
}

bool record_lookup(std::string_view bytes, std::uint8_t& lookup) {
  Source source = source_of(bytes);
  source.text();
  source.place();
  lookup = source.byte();
  return !source.failed;
}

}  // namespace locatrix
