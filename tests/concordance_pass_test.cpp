// The first reading of a concordance cut into chunks: whatever the cuts
// and the threads, the records, the searches, their checks and the bad
// lines come out as one reading of the file in order gives them.
#include "index/book/concordance_pass.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/book/heading_record.h"
#include "index/book/icu_collation.h"
#include "index/hits/varint.h"
#include "test_files.h"

namespace locatrix {
namespace {

using testing::ScratchDir;
using testing::write_file;

// Everything a reading gives back.
struct Reading {
  ConcordanceRead read = ConcordanceRead::failed;
  std::vector<std::string> bad_lines;
  std::string records;
  std::uint64_t entries = 0;
  struct Searches {
    std::string bytes;
    std::uint64_t words = 0;
    std::vector<std::uint8_t> flags;
    std::vector<std::uint64_t> case_starts;
    std::string case_bytes;
    friend bool operator==(const Searches&, const Searches&) = default;
  } lookups[BOOK_LOOKUPS];
  friend bool operator==(const Reading&, const Reading&) = default;
};

std::string spill_bytes(const BookSpill& spill) {
  std::string bytes(static_cast<std::size_t>(spill_size(spill)), '\0');
  EXPECT_TRUE(read_spill(spill, 0, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()));
  return bytes;
}

Reading read_words(const std::string& text, const RunSwitches& switches, std::size_t threads,
                   std::uint64_t chunk_bytes) {
  ScratchDir dir;
  write_file(dir.file("words"), text);
  TextInput words = open_text(dir.file("words").c_str());
  Concordance concordance;
  Reading reading;
  reading.read = read_concordance_chunks(
      words, "words", switches, icu_collate_functions(), "", threads, chunk_bytes, concordance,
      [&](const std::string& message) { reading.bad_lines.push_back(message); });
  reading.records = spill_bytes(concordance.lines);
  reading.entries = concordance.entries;
  for (std::size_t k = 0; k < BOOK_LOOKUPS; ++k) {
    const Lookup& lookup = concordance.lookups[k];
    reading.lookups[k] = {spill_bytes(lookup.searches), lookup.words, lookup.flags,
                          lookup.case_starts, lookup.case_bytes};
  }
  return reading;
}

// The places of the records `records` (each its size as a varint and its
// bytes), in their order.
std::vector<std::uint64_t> places_of(const std::string& records) {
  std::vector<std::uint64_t> places;
  const auto* at = reinterpret_cast<const unsigned char*>(records.data());
  const auto* const end = at + records.size();
  while (at != end) {
    std::uint64_t size = 0;
    at = get_varint(at, end, size);
    if (at == nullptr || size > static_cast<std::uint64_t>(end - at)) {
      ADD_FAILURE() << "not a record";
      break;
    }
    std::string_view key;
    std::uint64_t place = 0;
    EXPECT_TRUE(
        record_order(std::string_view(reinterpret_cast<const char*>(at), size), key, place));
    places.push_back(place);
    at += size;
  }
  return places;
}

// Lines of every kind: levels, merged headings, options, cross-references,
// blank lines, CR LF, a last line without its line feed.
const std::string WORDS =
    "apple\tFruit: apple\n"
    "\n"
    "Pear\tFruit: pear\tcase\n"
    "  plum  \t Fruit : plum \tword\r\n"
    "\tBible\tsee Scripture\n"
    "apple\tFruit: apple\tsee also Pear\n"
    "   \n"
    "Fig\tFig\tcase\tword\n"
    "\xC3\x89"
    "cole\n"
    "zebra\tAnimals: zebra: plains\n"
    "Moses";

// The sizes of the chunks tried: a chunk a line, a cut inside most lines,
// and the whole file in one.
const std::uint64_t CHUNK_SIZES[] = {1, 2, 7, 16, 40, UINT64_MAX};

TEST(ReadConcordanceChunks, EveryCutAndThreadCountReadsAsOneReading) {
  RunSwitches unicode;
  unicode.unicode_case = true;
  RunSwitches whole_words;
  whole_words.whole_words = true;
  const RunSwitches switch_sets[] = {RunSwitches{}, unicode, whole_words};
  for (const RunSwitches& switches : switch_sets) {
    const Reading whole = read_words(WORDS, switches, 1, UINT64_MAX);
    ASSERT_EQ(whole.read, ConcordanceRead::read);
    EXPECT_EQ(whole.entries, 9u);
    EXPECT_EQ(places_of(whole.records), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    for (const std::uint64_t chunk : CHUNK_SIZES) {
      for (std::size_t threads = 1; threads <= 5; ++threads) {
        SCOPED_TRACE("chunk " + std::to_string(chunk) + ", threads " + std::to_string(threads));
        EXPECT_EQ(read_words(WORDS, switches, threads, chunk), whole);
      }
    }
  }
}

TEST(ReadConcordanceChunks, CaseChecksAndFlagsAcrossChunks) {
  // Without Unicode case, a "case" line is checked in the one look-up: its
  // bytes and the starts of every word's bytes, zero before the first.
  const Reading whole = read_words(WORDS, RunSwitches{}, 3, 1);
  const Reading::Searches& first = whole.lookups[0];
  EXPECT_EQ(first.bytes,
            "apple\nPear\nplum\napple\nFig\n\xC3\x89"
            "cole\nzebra\nMoses\n");
  EXPECT_EQ(first.words, 8u);
  EXPECT_EQ(first.flags, (std::vector<std::uint8_t>{0, CHECK_CASE, CHECK_WHOLE, 0,
                                                    CHECK_CASE | CHECK_WHOLE, 0, 0, 0}));
  EXPECT_EQ(first.case_bytes, "PearFig");
  EXPECT_EQ(first.case_starts, (std::vector<std::uint64_t>{0, 0, 4, 4, 4, 7, 7, 7, 7}));
  EXPECT_EQ(whole.lookups[1].words, 0u);
  // With Unicode case they go to the case-sensitive look-up.
  RunSwitches unicode;
  unicode.unicode_case = true;
  const Reading folded = read_words(WORDS, unicode, 3, 1);
  EXPECT_EQ(folded.lookups[1].bytes, "Pear\nFig\n");
  EXPECT_EQ(folded.lookups[1].flags, (std::vector<std::uint8_t>{0, CHECK_WHOLE}));
  EXPECT_EQ(folded.lookups[0].words, 6u);
}

TEST(ReadConcordanceChunks, BadLinesToldInOrderWithTheirNumbers) {
  const std::string words =
      "a\tA\n"
      "b\tB\tbogus\n"
      "c\tC\n"
      "\n"
      "d\tD:\n"
      "e\tE\n"
      "f\tF\tsee\n";
  const std::vector<std::string> expected = {
      "locatrix: words:2: unknown option bogus\n",
      "locatrix: words:5: empty heading level\n",
      "locatrix: words:7: see without a cross-reference\n",
  };
  for (const std::uint64_t chunk : CHUNK_SIZES) {
    for (std::size_t threads = 1; threads <= 4; ++threads) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + ", threads " + std::to_string(threads));
      const Reading reading = read_words(words, RunSwitches{}, threads, chunk);
      EXPECT_EQ(reading.read, ConcordanceRead::bad_lines);
      EXPECT_EQ(reading.bad_lines, expected);
      // Nothing from the first bad line on is kept.
      EXPECT_EQ(reading.entries, 1u);
      EXPECT_EQ(reading.lookups[0].bytes, "a\n");
    }
  }
}

TEST(ReadConcordanceChunks, CtrlZEndsTheTextInItsChunk) {
  // The lines after the Ctrl-Z, bad or not, are none of the file.
  const std::string words =
      "a\tA\nb\tB\x1A"
      "c\tC\tbogus\nd\tD\n";
  for (const std::uint64_t chunk : CHUNK_SIZES) {
    for (std::size_t threads = 1; threads <= 3; ++threads) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + ", threads " + std::to_string(threads));
      const Reading reading = read_words(words, RunSwitches{}, threads, chunk);
      EXPECT_EQ(reading.read, ConcordanceRead::read);
      EXPECT_TRUE(reading.bad_lines.empty());
      EXPECT_EQ(reading.lookups[0].bytes, "a\nb\n");
    }
  }
}

TEST(ReadConcordanceChunks, EmptyFile) {
  const Reading reading = read_words("", RunSwitches{}, 4, 1);
  EXPECT_EQ(reading.read, ConcordanceRead::read);
  EXPECT_EQ(reading.entries, 0u);
  EXPECT_TRUE(reading.records.empty());
}

TEST(ReadConcordanceChunks, ChunkLargerThanItsHoldIsKeptInParts) {
  // One chunk of many lines holds more records than it keeps at once; the
  // bad line after its parts is numbered from the file's first line.
  std::string words;
  for (int i = 0; i < 20000; ++i)
    words += "w" + std::to_string(i) + "\tHeading " + std::to_string(i) + ": a longer sub-entry\n";
  words += "x\tX\tbogus\n";
  for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(threads);
    const Reading reading = read_words(words, RunSwitches{}, threads, UINT64_MAX);
    EXPECT_EQ(reading.read, ConcordanceRead::bad_lines);
    EXPECT_EQ(reading.bad_lines,
              std::vector<std::string>{"locatrix: words:20001: unknown option bogus\n"});
    EXPECT_EQ(reading.entries, 20000u);
    const std::vector<std::uint64_t> places = places_of(reading.records);
    ASSERT_EQ(places.size(), 20000u);
    for (std::size_t i = 0; i < places.size(); ++i) ASSERT_EQ(places[i], i);
    EXPECT_EQ(reading, read_words(words, RunSwitches{}, threads, 4096));
  }
}

}  // namespace
}  // namespace locatrix
