// Item checksums: the CRC-32 itself against zlib's; what a flipped bit does to a run,
// with and without them, whole and salvaging; and that an archive with them reads the
// same through a reader that knows nothing of them.
#include "container/checksum.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "container/engine.h"
#include "container/value_record.h"
#include "container/writer.h"
#include "core/format.h"
#include "core/memory_stream.h"
#include "core/result.h"
#include "fs/fs.h"
#include "tests/container/fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace qef {
namespace {

using test::TempDir;
using test::WriteFileBytes;

std::string RandomBytes(size_t n) {
  std::mt19937 random(27);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// Both ways of computing it agree with zlib at every alignment and at lengths around
// the braided one's steps, and continue across any split of the bytes.
TEST(Crc32, AgreesWithZlibAtEveryAlignmentAndSplit) {
  const struct {
    const char* text;
    uint32_t crc;
  } known[] = {{"", 0}, {"a", 0xE8B7BE43}, {"123456789", 0xCBF43926}};
  for (const auto& k : known) {
    EXPECT_EQ(Crc32(0, k.text, std::strlen(k.text)), k.crc) << k.text;
    EXPECT_EQ(Crc32Braided(0, k.text, std::strlen(k.text)), k.crc) << k.text;
  }
  const std::string bytes = RandomBytes(4096);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t start = 0; start < 8; ++start) {
    // Around one and two 20-byte blocks of the five lanes, and many blocks.
    for (size_t length : {0, 1, 3, 4, 19, 20, 21, 39, 40, 41, 59, 60, 61, 1000, 4000}) {
      uint32_t expected = static_cast<uint32_t>(crc32(0, data + start, static_cast<uInt>(length)));
      ASSERT_EQ(Crc32Braided(0, data + start, length), expected) << start << " " << length;
      ASSERT_EQ(Crc32(0, data + start, length), expected) << start << " " << length;
      for (size_t split : {size_t{1}, size_t{3}, length / 2}) {
        if (split > length) continue;
        uint32_t first = Crc32Braided(0, data + start, split);
        ASSERT_EQ(Crc32Braided(first, data + start + split, length - split), expected) << start << " " << split;
      }
    }
  }
}

struct Source {
  const char* path;
  std::string bytes;
};

// A folder, a small text, bytes deflate cannot shrink (stored chunks) and a text long
// enough for chunks of its own (deflated chunks).
const std::vector<Source>& Sources() {
  static const std::vector<Source> sources = {
      {"d/a.txt", "a small text"},
      {"d/stored.bin", RandomBytes(150000)},
      {"d/text.txt", test::SampleBytes(300000, 5)},
  };
  return sources;
}

std::string ContentBytes(const TempDir& dir, bool checksums) {
  PropertyList content;
  EXPECT_EQ(CollectSources({dir.Sub("src/d/")}, content, nullptr, nullptr), 0);
  StreamParams params;
  MemoryStream out;
  out.OpenWrite(&params);
  EXPECT_EQ(WriteContentList(content, out, checksums), 0);
  return std::string(reinterpret_cast<const char*>(out.Data()), out.Size());
}

enum Damage { kNoDamage, kName, kFolderName, kStoredData, kDeflatedData };

// The content in chunks as the writer makes them: deflated where that shrinks a chunk,
// stored otherwise, each chunk encrypted on its own. One bit is flipped where `damage`
// says: in the name "a.txt", the folder's name "d" or a stored chunk before sealing, in the zlib stream of a
// deflated chunk after compressing.
std::string Seal(std::string plain, bool checksums, Damage damage) {
  if (damage == kName) plain[plain.find("a.txt")] ^= 0x04;
  if (damage == kFolderName) plain[plain.find(std::string("\x6e\0\xc8\0\x02\0\0\0\x01", 9) + "d") + 9] ^= 0x01;
  if (damage == kStoredData) plain[plain.find(Sources()[1].bytes.substr(0, 64)) + 100000] ^= 0x10;
  size_t deflated_at = plain.find(Sources()[2].bytes.substr(0, 64)) + 200000;
  Value iv;
  iv.SetBlob("0123456789abcdef", 16);
  PropertyList header = test::StandardHeader(kAesCipher, kCompressionBest, &iv);
  header.PutDWord(kHeaderProgressTotal, static_cast<uint32_t>(plain.size()), 1);
  if (checksums) header.PutByte(kHeaderChecksums, 1, 1);
  std::string bytes = test::RecordBytes(header) + test::CheckBytes("pw");
  test::ChunkEncryptor encryptor(kAesCipher, "pw", &iv);
  for (size_t at = 0; at < plain.size(); at += kMaxPlainChunk) {
    std::string piece = plain.substr(at, kMaxPlainChunk);
    std::string zlib = test::Zlib(piece, 6);
    bool deflate = zlib.size() < piece.size();
    if (deflate && damage == kDeflatedData && deflated_at >= at && deflated_at < at + kMaxPlainChunk)
      zlib[zlib.size() / 2] ^= 0x01;
    bytes += encryptor.Chunk(test::CompressedChunk(deflate ? kChunkDeflated : kChunkPlain, deflate ? zlib : piece));
  }
  return bytes;
}

struct Outcome {
  int32_t code = 0;
  bool had_checksums = false;
  std::vector<std::string> damaged;
  ErrorInfo error;
};

Outcome Extract(const Text& container, const Text& target, bool salvage) {
  Outcome run;
  ExtractOptions options;
  options.salvage = salvage;
  options.had_checksums = &run.had_checksums;
  options.error = &run.error;
  options.damaged_user = &run;
  options.damaged = [](const ItemHeader& item, int32_t, void* user) {
    static_cast<Outcome*>(user)->damaged.push_back(item.StoredPath().Str());
  };
  ExtractEngine engine;
  run.code = ExtractContainer(engine, container, Text("pw"), target, nullptr, &options);
  return run;
}

TEST(Checksums, AFlippedBitFailsTheRunOrIsLeftOutWhenSalvaging) {
  TempDir dir;
  ASSERT_EQ(CreateFolder(dir.Sub("src/d/")), 0);
  for (const Source& s : Sources()) WriteFileBytes(dir.Sub((std::string("src/") + s.path).c_str()), s.bytes);
  const std::string with = ContentBytes(dir, true), without = ContentBytes(dir, false);
  ASSERT_GT(with.size(), without.size());

  const char* const kAll[] = {"d/a.txt", "d/stored.bin", "d/text.txt"};
  struct Case {
    Damage damage;
    bool checksums;
    bool salvage;
    int32_t code;
    const char* named;                  // the item the error or the salvage names
    std::vector<const char*> intact;    // files extracted exactly
    std::vector<const char*> mistaken;  // files written wrong: only without checksums
  };
  const Case cases[] = {
      {kNoDamage, true, false, 0, "", {kAll[0], kAll[1], kAll[2]}, {}},
      {kNoDamage, false, false, 0, "", {kAll[0], kAll[1], kAll[2]}, {}},
      // Without checksums a stored name or stored data is taken as it is.
      {kName, false, false, 0, "", {kAll[1], kAll[2]}, {kAll[0]}},
      {kStoredData, false, false, 0, "", {kAll[0], kAll[2]}, {kAll[1]}},
      {kName, true, false, kBadChecksum, "d/e.txt", {}, {}},
      {kStoredData, true, false, kBadChecksum, "d/stored.bin", {}, {}},
      // zlib's own check finds damage to deflated data, with or without them.
      {kDeflatedData, true, false, kBadChunk, "d/text.txt", {}, {}},
      {kDeflatedData, false, false, kBadChunk, "d/text.txt", {}, {}},
      {kName, true, true, kBadChecksum, "d/e.txt", {kAll[1], kAll[2]}, {}},
      {kStoredData, true, true, kBadChecksum, "d/stored.bin", {kAll[0], kAll[2]}, {}},
      // A folder left out does not cost the files inside it.
      {kFolderName, true, true, kBadChecksum, "e", {kAll[0], kAll[1], kAll[2]}, {}},
      // Past damage that breaks the chunks nothing can be read: what came before stays.
      {kDeflatedData, true, true, kBadChunk, "d/text.txt", {kAll[0], kAll[1]}, {}},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row++);
    WriteFileBytes(dir.Sub("c.qef"), Seal(c.checksums ? with : without, c.checksums, c.damage));
    test::RemoveTree(dir.Sub("t/"));
    ASSERT_EQ(CreateFolder(dir.Sub("t/")), 0);
    Outcome run = Extract(dir.Sub("c.qef"), dir.Sub("t/"), c.salvage);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.had_checksums, c.checksums);
    if (c.salvage && c.code == kBadChecksum) {
      EXPECT_EQ(run.damaged, std::vector<std::string>{c.named});
    } else if (c.code != 0) {
      EXPECT_EQ(std::string(run.error.path.Str()), c.named);
    }
    test::Snapshot tree = test::TakeSnapshot(dir.Sub("t/"));
    size_t files = 0;
    for (const auto& [path, entry] : tree) files += entry.folder ? 0 : 1;
    EXPECT_EQ(files, c.intact.size() + c.mistaken.size()) << test::Describe(tree);
    for (const char* path : c.intact) {
      for (const Source& s : Sources()) {
        if (std::string(s.path) == path) {
          EXPECT_TRUE(tree[path].content == s.bytes) << path;
        }
      }
    }
    for (const char* path : c.mistaken) EXPECT_EQ(tree.count(path), c.damage == kName ? 0u : 1u) << path;
  }
}

// A content list with checksums, cut into its records: the list's own record header
// and count, then each item's record followed by its checksum record. Bytes() puts it
// together again with the count of the records there are, or the count given.
struct ListRecords {
  std::string head;
  std::vector<std::string> records;
  int64_t count = -1;

  explicit ListRecords(const std::string& plain) : head(plain.substr(0, 12)) {
    const std::string sum("\x28\x00\x1d\x0c\x04\x00\x00\x00", 8);  // tag 40, key 3101, length 4
    size_t at = 12;
    for (size_t found = plain.find(sum, at); found != std::string::npos; found = plain.find(sum, at)) {
      records.push_back(plain.substr(at, found - at));
      records.push_back(plain.substr(found, 12));
      at = found + 12;
    }
    EXPECT_EQ(at, plain.size());
  }
  std::string Bytes() const {
    std::string bytes = head;
    for (const std::string& r : records) bytes += r;
    uint32_t n = count >= 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(records.size());
    uint32_t length = static_cast<uint32_t>(bytes.size() - 8);
    bytes.replace(4, 4, reinterpret_cast<const char*>(&length), 4);
    bytes.replace(8, 4, reinterpret_cast<const char*>(&n), 4);
    return bytes;
  }
};

enum Key31 { kByteOne, kNoKey31, kByteZero, kDWordOne };
enum Key30 { kExactSize, kNoKey30, kUndamagedSize, kSizeWithoutRecordHeader };

// A container of the plain content list in stored chunks, with the header's keys 30
// and 31 as given.
std::string SealList(const std::string& plain, Key31 key31, uint32_t key30) {
  Value iv;
  iv.SetBlob("0123456789abcdef", 16);
  PropertyList header = test::StandardHeader(kAesCipher, kCompressionBest, &iv);
  if (key30 != 0) header.PutDWord(kHeaderProgressTotal, key30, 1);
  if (key31 == kByteOne) header.PutByte(kHeaderChecksums, 1, 1);
  if (key31 == kByteZero) header.PutByte(kHeaderChecksums, 0, 1);
  if (key31 == kDWordOne) header.PutDWord(kHeaderChecksums, 1, 1);
  std::string bytes = test::RecordBytes(header) + test::CheckBytes("pw");
  test::ChunkEncryptor encryptor(kAesCipher, "pw", &iv);
  for (size_t at = 0; at < plain.size(); at += kMaxPlainChunk)
    bytes += encryptor.Chunk(test::CompressedChunk(kChunkPlain, plain.substr(at, kMaxPlainChunk)));
  return bytes;
}

// Damage to the list rather than to an item: a checksum record damaged itself, missing,
// of another length or where no item stands before it, a count cut short. Each is
// found, with or without the header's word that the archive has checksums. Salvaging
// leaves out only an item that does not match its record; damage to the list ends the
// reading, and what came before it stays.
TEST(Checksums, DamageToTheListIsFound) {
  TempDir dir;
  ASSERT_EQ(CreateFolder(dir.Sub("src/d/")), 0);
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    WriteFileBytes(dir.Sub((std::string("src/d/") + name).c_str()), std::string("text of ") + name);
  const std::string plain = ContentBytes(dir, true);
  ASSERT_EQ(ListRecords(plain).Bytes(), plain);
  ASSERT_EQ(ListRecords(plain).records.size(), 8u);  // d, d/a.txt, d/b.txt, d/c.txt and their records
  const uint32_t kD = 1, kA = 3, kB = 5;             // the checksum records after d, d/a.txt and d/b.txt

  using Change = void (*)(ListRecords&);
  struct Case {
    const char* what;
    Change change;
    Key31 key31;
    Key30 key30;
    bool salvage;
    int32_t code;
    const char* said;  // what the failure names: "<item>|<action>", or a part of it
    std::vector<std::string> kept;
    std::vector<std::string> left_out = {};  // the items a salvage leaves out as damaged
  };
  const std::vector<std::string> kNone, kAll = {"d/a.txt", "d/b.txt", "d/c.txt"};
  const char* const kSalvaged = "|the archive is damaged: 1 item";
  const char* const kNoItem = "|the content list is damaged where no item stands";
  const char* const kSize = "|the content list is not the size the header gives";
  const Case cases[] = {
      {"intact", [](ListRecords&) {}, kByteOne, kExactSize, false, 0, "|", kAll},
      // Key 31 other than a Byte of value 1 says nothing: the records say it.
      {"key 31 of value 0", [](ListRecords&) {}, kByteZero, kExactSize, false, 0, "|", kAll},
      {"key 31 as a DWord", [](ListRecords&) {}, kDWordOne, kExactSize, false, 0, "|", kAll},
      {"the record's byte 0", [](ListRecords& l) { l.records[kB][8] ^= 0x01; }, kByteOne, kExactSize, false,
       kBadChecksum, "d/b.txt|damaged: the item does not match", kNone},
      {"the record's byte 1", [](ListRecords& l) { l.records[kB][9] ^= 0x02; }, kByteOne, kExactSize, false,
       kBadChecksum, "d/b.txt|damaged: the item does not match", kNone},
      {"the record's byte 2", [](ListRecords& l) { l.records[kB][10] ^= 0x04; }, kByteOne, kExactSize, false,
       kBadChecksum, "d/b.txt|damaged: the item does not match", kNone},
      {"the record's byte 3", [](ListRecords& l) { l.records[kB][11] ^= 0x80; }, kByteOne, kExactSize, false,
       kBadChecksum, "d/b.txt|damaged: the item does not match", kNone},
      {"the record's byte 3, salvaging",
       [](ListRecords& l) { l.records[kB][11] ^= 0x80; },
       kByteOne,
       kExactSize,
       true,
       kBadChecksum,
       kSalvaged,
       {"d/a.txt", "d/c.txt"},
       {"d/b.txt"}},
      {"the first item without its record", [](ListRecords& l) { l.records.erase(l.records.begin() + kD); }, kByteOne,
       kExactSize, false, kBadChecksum, "d|damaged: its checksum record", kNone},
      {"a later item without its record", [](ListRecords& l) { l.records.erase(l.records.begin() + kB); }, kByteOne,
       kExactSize, false, kBadChecksum, "d/b.txt|damaged: its checksum record", kNone},
      {"a later item without its record, no key 31", [](ListRecords& l) { l.records.erase(l.records.begin() + kB); },
       kNoKey31, kExactSize, false, kBadChecksum, "d/b.txt|damaged: its checksum record", kNone},
      {"a later item without its record, salvaging",
       [](ListRecords& l) { l.records.erase(l.records.begin() + kB); },
       kByteOne,
       kExactSize,
       true,
       kBadChecksum,
       "d/b.txt|damaged: its checksum record",
       {"d/a.txt"}},
      {"a record of length 8", [](ListRecords& l) { l.records[kA][4] = 8; }, kByteOne, kExactSize, false, kBadChecksum,
       "d/a.txt|damaged: its checksum record", kNone},
      {"a record of length 0, no key 31", [](ListRecords& l) { l.records[kD][4] = 0; }, kNoKey31, kExactSize, false,
       kBadChecksum, "d|damaged: its checksum record", kNone},
      {"two records in a row", [](ListRecords& l) { l.records.insert(l.records.begin() + kA, l.records[kA]); },
       kByteOne, kExactSize, false, kBadChecksum, kNoItem, kNone},
      {"two records in a row, salvaging",
       [](ListRecords& l) { l.records.insert(l.records.begin() + kA, l.records[kA]); },
       kByteOne,
       kExactSize,
       true,
       kBadChecksum,
       kNoItem,
       {"d/a.txt"}},
      {"a record before the first item, no key 31",
       [](ListRecords& l) { l.records.insert(l.records.begin(), l.records[kD]); }, kNoKey31, kExactSize, false,
       kBadChecksum, kNoItem, kNone},
      {"the count cut by 2", [](ListRecords& l) { l.count = 6; }, kByteOne, kUndamagedSize, false, kBadChecksum, kSize,
       kNone},
      {"the count cut by 2, no key 31", [](ListRecords& l) { l.count = 6; }, kNoKey31, kUndamagedSize, false,
       kBadChecksum, kSize, kNone},
      {"the count cut by 2, salvaging",
       [](ListRecords& l) { l.count = 6; },
       kByteOne,
       kUndamagedSize,
       true,
       kBadChecksum,
       kSize,
       {"d/a.txt", "d/b.txt"}},
      {"the count cut by 2, no key 30", [](ListRecords& l) { l.count = 6; }, kByteOne, kNoKey30, false, kBadChecksum,
       "|the content goes on after the content list", kNone},
      // Key 30 counts the list's record from its first byte: its 8-byte header too.
      {"key 30 without the record's header", [](ListRecords&) {}, kByteOne, kSizeWithoutRecordHeader, false,
       kBadChecksum, kSize, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListRecords list(plain);
    c.change(list);
    std::string damaged = list.Bytes();
    uint32_t key30 = c.key30 == kExactSize                 ? static_cast<uint32_t>(damaged.size())
                     : c.key30 == kUndamagedSize           ? static_cast<uint32_t>(plain.size())
                     : c.key30 == kSizeWithoutRecordHeader ? static_cast<uint32_t>(damaged.size() - 8)
                                                           : 0;
    WriteFileBytes(dir.Sub("c.qef"), SealList(damaged, c.key31, key30));
    test::RemoveTree(dir.Sub("t/"));
    ASSERT_EQ(CreateFolder(dir.Sub("t/")), 0);
    Outcome run = Extract(dir.Sub("c.qef"), dir.Sub("t/"), c.salvage);
    EXPECT_EQ(run.code, c.code);
    EXPECT_TRUE(run.had_checksums);
    std::string said = std::string(run.error.path.Str()) + "|" + run.error.action.Str();
    EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
    EXPECT_EQ(run.damaged, c.left_out);
    std::vector<std::string> files;
    for (const auto& [path, entry] : test::TakeSnapshot(dir.Sub("t/")))
      if (!entry.folder) files.push_back(path);
    EXPECT_EQ(files, c.kept);
  }
}

// A reader built from the format's document alone: the content list's records by
// their type, items as the document reads them, anything else read and dropped.
std::vector<std::pair<std::string, std::string>> DocumentReader(const std::string& plain, bool& whole) {
  std::vector<std::pair<std::string, std::string>> files;
  MemoryStream in;
  in.OpenRead(plain.data(), static_cast<uint32_t>(plain.size()), nullptr);
  uint16_t tag = 0, key = 0;
  uint32_t length = 0, count = 0;
  in.ReadU16(tag);
  in.ReadU16(key);
  in.ReadU32(length);
  in.ReadU32(count);
  for (uint32_t i = 0; i < count && in.GetError() == 0; ++i) {
    in.ReadU16(tag);
    in.ReadU16(key);
    in.ReadU32(length);
    if (tag != kFsItem) {
      Value dropped;
      ReadPayload(dropped, tag, key, length, in);
      continue;
    }
    PropertyList properties;
    ReadListRecord(properties, in);
    if (properties.GetByte(kItemKind, kKindFile) != kKindFile) continue;
    uint32_t size = 0;
    in.ReadU32(size);
    std::string data(size, '\0');
    if (size != 0) in.Read(&data[0], size);
    files.emplace_back(
        std::string(properties.GetString(kItemFolder, "").Str()) + properties.GetString(kItemName, "").Str(), data);
  }
  whole = in.GetError() == 0 && in.Position() == plain.size();
  return files;
}

TEST(Checksums, AReaderThatKnowsNothingOfThemReadsTheSameItems) {
  TempDir dir;
  ASSERT_EQ(CreateFolder(dir.Sub("src/d/")), 0);
  for (const Source& s : Sources()) WriteFileBytes(dir.Sub((std::string("src/") + s.path).c_str()), s.bytes);
  bool whole_with = false, whole_without = false;
  auto with = DocumentReader(ContentBytes(dir, true), whole_with);
  auto without = DocumentReader(ContentBytes(dir, false), whole_without);
  EXPECT_TRUE(whole_with && whole_without) << "every record is read, to the last byte";
  EXPECT_EQ(with, without);
  ASSERT_EQ(with.size(), Sources().size());
  for (size_t i = 0; i < with.size(); ++i) {
    EXPECT_EQ(with[i].first, Sources()[i].path);
    EXPECT_TRUE(with[i].second == Sources()[i].bytes) << Sources()[i].path;
  }
}

}  // namespace
}  // namespace qef
