#include "builder_package/PackageForm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>

#include "builder_package/RecordBytes_test.h"
#include "builder_package/Scramble.h"
#include "system/SysFile.h"
#include "system/TempDir_test.h"

namespace {

using recordbytes::Bytes;

// Reads one form record from bytes through a real file.
struct FormFromBytes {
  TempDir dir;
  CPackageForm form;
  bool ok = false;

  explicit FormFromBytes(const Bytes& record) {
    const std::string file = dir.Write("form.rec", record);
    CSysFile stream;
    ok = stream.Open(dir.WideFile("form.rec"), L"rb") && form.Read(0, stream);
  }
};

Bytes WriteForm(CPackageForm& form, TempDir& dir) {
  CSysFile stream;
  EXPECT_TRUE(stream.Open(dir.WideFile("written.rec"), L"wb"));
  EXPECT_TRUE(form.Write(0, stream));
  stream.Close();
  return TempDir::ReadAll(dir.File("written.rec"));
}

// Takes ownership of an unpacked buffer and returns its bytes.
Bytes Take(bool ok, unsigned char* buffer, int size) {
  std::unique_ptr<unsigned char[]> owned(buffer);
  EXPECT_TRUE(ok);
  if (!ok || buffer == nullptr) return {};
  return Bytes(buffer, buffer + size);
}

TEST(ScrambleTest, ThreeBytesUseMasks125_158_191AndRestore) {
  unsigned char text[] = {'a', 'b', 'c'};
  Scramble::Apply(text, 3, Scramble::kProgram);
  EXPECT_EQ(text[0], 0x1C);
  EXPECT_EQ(text[1], 0xFC);
  EXPECT_EQ(text[2], 0xDC);
  Scramble::Apply(text, 3, Scramble::kProgram);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 3), "abc");
}

TEST(ScrambleTest, MatchesFormulaForLongAndOddLengths) {
  for (int length : {1, 255, 256, 1000, 70001}) {
    Bytes plain(static_cast<size_t>(length), 0);
    Bytes stored(plain);
    Scramble::Apply(stored.data(), length, Scramble::kBinary);
    EXPECT_EQ(stored, recordbytes::Scrambled(plain, Scramble::kBinary)) << length;
  }
}

// Every form version reads exactly the fields its gates admit; later fields
// keep their defaults.
class FormVersionTest : public ::testing::TestWithParam<int> {};

TEST_P(FormVersionTest, ReadsGatedFieldsAndKeepsDefaults) {
  const int version = GetParam();
  recordbytes::Form spec;
  spec.swf = recordbytes::Scrambled(recordbytes::Text("FWS\x0aprogram"), 122);
  spec.preview = recordbytes::Scrambled(recordbytes::Text("preview"), 122);
  spec.settings = recordbytes::Scrambled(recordbytes::Text("settings!"), 122);
  spec.mask = {1, 2, 3};
  spec.unpackedMask = 50;
  spec.name = "";  // a stored empty name replaces the default
  FormFromBytes read(recordbytes::FormRecord(version, spec));
  ASSERT_TRUE(read.ok);
  const CPackageForm& f = read.form;

  EXPECT_EQ(f.GetStoredVersion(), version);
  EXPECT_EQ(f.GetFormString1(), L"s1");
  EXPECT_EQ(f.GetFormString2(), L"s2");
  EXPECT_TRUE(f.GetFormFlag1());
  EXPECT_EQ(f.GetFormInt7(), 107);
  EXPECT_EQ(f.GetFormInt8(), 108);
  EXPECT_EQ(f.GetFormInt14(), 114);
  EXPECT_TRUE(f.GetFormFlag3());
  EXPECT_FALSE(f.GetFormFlag8());
  EXPECT_TRUE(f.GetFormFlag9());
  EXPECT_EQ(f.GetSWFSize(), static_cast<int>(spec.swf.size()));

  EXPECT_EQ(f.GetPackedMaskSize(), version >= 2 ? 3 : 0);
  EXPECT_EQ(f.GetUnpackedMaskSize(), version >= 2 ? 50 : 0);
  EXPECT_EQ(f.GetFormUInt1(), version >= 3 ? 0x7FFFFFF3u : 0u);
  EXPECT_EQ(f.GetFormFlag11(), version >= 4 ? false : true);
  EXPECT_EQ(f.GetFormInt17(), version >= 5 ? 117 : 0);
  EXPECT_EQ(f.GetFormName(), version >= 6 ? L"" : L"form");
  EXPECT_EQ(f.GetFormInt18(), version >= 7 ? 118 : 0);
  EXPECT_EQ(f.GetSaverPreviewSize(), version >= 8 ? 7 : 0);
  EXPECT_EQ(f.GetSaverSettingsSize(), version >= 8 ? 9 : 0);
  EXPECT_EQ(f.GetFormFlag12(), version >= 9);
  EXPECT_EQ(f.GetFormUInt2(), version >= 9 ? 0x12345678u : 0u);
  EXPECT_EQ(f.GetFormInt20(), version >= 10 ? 120 : 0);
  EXPECT_EQ(f.GetKeyTextLength(), 0);
  EXPECT_EQ(f.GetSWFVersion(), 10);  // plain: taken from the program
  EXPECT_EQ(f.GetFormFlag13(), version >= 14);
}

INSTANTIATE_TEST_SUITE_P(Versions, FormVersionTest, ::testing::Values(1, 2, 7, 8, 11, 12, 14));

TEST(FormRecordTest, VersionsOutsideTheKnownRangeReadByTheNearestGate) {
  recordbytes::Form spec;
  for (int version : {0, -3}) {
    FormFromBytes read(recordbytes::FormRecord(version, spec));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.form.GetStoredVersion(), version);
    EXPECT_EQ(read.form.GetFormName(), L"form");
  }
  Bytes future = recordbytes::FormRecord(14, spec);
  future[0] = 15;
  FormFromBytes read(future);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.form.GetStoredVersion(), 15);
  EXPECT_EQ(read.form.GetFormName(), L"named");
  EXPECT_TRUE(read.form.GetFormFlag13());
}

TEST(FormRecordTest, WriteReproducesAVersion14RecordByteForByte) {
  recordbytes::Form spec;
  spec.swf = recordbytes::Scrambled(recordbytes::Text("FWS\x08xyz"), 122);
  spec.mask = {9, 8, 7, 6};
  spec.unpackedMask = 12;
  spec.preview = {1};
  spec.settings = {2, 3};
  spec.keyText = recordbytes::Text("not really a key");
  const Bytes record = recordbytes::FormRecord(14, spec);
  FormFromBytes read(record);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(WriteForm(read.form, read.dir), record);
}

TEST(FormRecordTest, OlderRecordIsWrittenAsVersion14WithDefaults) {
  recordbytes::Form spec;
  spec.swf = {5, 6, 7, 8};
  FormFromBytes read(recordbytes::FormRecord(1, spec));
  ASSERT_TRUE(read.ok);
  const Bytes written = WriteForm(read.form, read.dir);

  EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{14, 0, 0, 0}));
  FormFromBytes again(written);
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.form.GetStoredVersion(), 14);
  EXPECT_EQ(again.form.GetFormName(), L"form");
  EXPECT_TRUE(again.form.GetFormFlag11());
  EXPECT_EQ(again.form.GetFormUInt1(), 0u);
  EXPECT_EQ(again.form.GetFormInt20(), 0);
  EXPECT_EQ(again.form.GetFormInt7(), 107);
  EXPECT_EQ(again.form.GetSWFSize(), 4);
}

TEST(FormRecordTest, EveryTruncationFailsCleanly) {
  recordbytes::Form spec;
  spec.swf = {1, 2, 3, 4, 5};
  spec.mask = {1};
  spec.unpackedMask = 1;
  spec.preview = {1, 2};
  spec.settings = {3};
  spec.keyText = {4, 5, 6};
  const Bytes record = recordbytes::FormRecord(14, spec);
  for (size_t cut = 0; cut < record.size(); ++cut) {
    FormFromBytes read(Bytes(record.begin(), record.begin() + static_cast<long>(cut)));
    EXPECT_FALSE(read.ok) << "prefix of " << cut << " bytes";
  }
}

TEST(FormRecordTest, NegativeAndOversizedLengthsAreRefused) {
  auto withLengthAt = [](size_t offset, int32_t value) {
    recordbytes::Form spec;
    Bytes record = recordbytes::FormRecord(14, spec);
    Bytes patched;
    recordbytes::Int(patched, value);
    std::copy(patched.begin(), patched.end(), record.begin() + static_cast<long>(offset));
    return record;
  };
  // Offset of m_SWFLength: version, string1 (4+2), then 1+7+3+1+4+6 = 22
  // four-byte fields, string2 (4+2), two flags.
  const size_t swfLength = 4 + 6 + 22 * 4 + 6 + 8;
  for (int32_t bad : {-1, INT32_MIN, 1 << 30, INT32_MAX}) {
    FormFromBytes read(withLengthAt(swfLength, bad));
    EXPECT_FALSE(read.ok) << bad;
  }
  // Packed and unpacked mask sizes follow the (empty) program.
  FormFromBytes negativeUnpacked(withLengthAt(swfLength + 8, -5));
  EXPECT_FALSE(negativeUnpacked.ok);
}

TEST(FormContentTest, PlainProgramsRoundTripThroughPackAndUnpack) {
  TempDir dir;
  const Bytes swf = recordbytes::Text("FWS\x0a and then some program bytes");
  const Bytes preview = recordbytes::Text("FWS\x06 preview");
  const Bytes settings = recordbytes::Text("FWS\x07 settings");
  CPackageForm form;
  ASSERT_TRUE(form.PackSWF(dir.WideFile("a") , false, "") == false);  // missing file
  ASSERT_TRUE(form.PackSWF(dir.Put("main.swf", swf), false, ""));
  ASSERT_TRUE(form.PackSaverPreview(dir.Put("p.swf", preview)));
  ASSERT_TRUE(form.PackSaverSettings(dir.Put("s.swf", settings)));
  EXPECT_FALSE(form.IsProtected());
  EXPECT_EQ(form.GetSWFVersion(), 10);

  unsigned char* out = nullptr;
  int size = 0;
  const bool mainOk = form.UnpackSWFToRam(&out, size);
  EXPECT_EQ(Take(mainOk, out, size), swf);
  const bool pOk = form.UnpackSaverPreviewToRam(&out, size);
  EXPECT_EQ(Take(pOk, out, size), preview);
  const bool sOk = form.UnpackSaverSettingsToRam(&out, size);
  EXPECT_EQ(Take(sOk, out, size), settings);

  // Stored bytes are the scrambled program.
  const Bytes record = WriteForm(form, dir);
  const Bytes stored = recordbytes::Scrambled(swf, 122);
  EXPECT_NE(std::search(record.begin(), record.end(), stored.begin(), stored.end()), record.end());

  ASSERT_TRUE(form.UnpackSWF(dir.WideFile("out.swf")));
  EXPECT_EQ(TempDir::ReadAll(dir.File("out.swf")), swf);
}

TEST(FormContentTest, FailedPackKeepsThePreviousProgram) {
  TempDir dir;
  CPackageForm form;
  ASSERT_TRUE(form.PackSWF(dir.Put("main.swf", {1, 2, 3, 4, 5}), false, ""));
  EXPECT_FALSE(form.PackSWF(dir.WideFile("missing.swf"), false, ""));
  EXPECT_FALSE(form.PackSaverPreview(dir.WideFile("missing.swf")));
  unsigned char* out = nullptr;
  int size = 0;
  const bool mainOk = form.UnpackSWFToRam(&out, size);
  EXPECT_EQ(Take(mainOk, out, size), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_FALSE(form.UnpackSaverPreviewToRam(&out, size));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(size, 0);
}

TEST(FormContentTest, EmptyMainProgramUnpacksEmptyAndWritesBack) {
  TempDir dir;
  CPackageForm form;
  ASSERT_TRUE(form.PackSWF(dir.Put("empty.swf", {}), false, ""));
  unsigned char* out = nullptr;
  int size = -1;
  ASSERT_TRUE(form.UnpackSWFToRam(&out, size));
  EXPECT_NE(out, nullptr);  // an empty buffer the caller still releases
  delete[] out;
  EXPECT_EQ(size, 0);
  EXPECT_EQ(form.GetSWFVersion(), 0);
  form.SetSWFVersion(10);  // no version byte to set: nothing happens
  EXPECT_EQ(form.GetSWFVersion(), 0);

  const Bytes record = WriteForm(form, dir);
  FormFromBytes read(record);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.form.GetSWFSize(), 0);
  EXPECT_EQ(WriteForm(read.form, read.dir), record);
}

TEST(FormContentTest, SwfVersionIsReadAndSetThroughTheScramble) {
  TempDir dir;
  for (size_t length : {4u, 5u, 300u}) {
    Bytes swf(length, 0x41);
    swf[3] = 6;
    CPackageForm form;
    ASSERT_TRUE(form.PackSWF(dir.Put("v.swf", swf), false, ""));
    EXPECT_EQ(form.GetSWFVersion(), 6);
    form.SetSWFVersion(10);
    EXPECT_EQ(form.GetSWFVersion(), 10);
    ASSERT_TRUE(form.UnpackSWF(dir.WideFile("v.out")));
    swf[3] = 10;
    EXPECT_EQ(TempDir::ReadAll(dir.File("v.out")), swf);
  }
  CPackageForm tooShort;
  ASSERT_TRUE(tooShort.PackSWF(dir.Put("s.swf", {1, 2, 3}), false, ""));
  EXPECT_EQ(tooShort.GetSWFVersion(), 0);
  tooShort.SetSWFVersion(10);
  EXPECT_EQ(tooShort.GetSWFVersion(), 0);
}

TEST(FormContentTest, ProtectedFormReportsItsStoredVersionAndIgnoresSet) {
  recordbytes::Form spec;
  spec.swf = Bytes(128, 0x55);
  spec.keyText = recordbytes::Text("-----BEGIN RSA PRIVATE KEY-----");
  spec.swfVersion = 9;
  FormFromBytes read(recordbytes::FormRecord(14, spec));
  ASSERT_TRUE(read.ok);
  EXPECT_TRUE(read.form.IsProtected());
  EXPECT_EQ(read.form.GetSWFVersion(), 9);
  read.form.SetSWFVersion(3);
  EXPECT_EQ(read.form.GetSWFVersion(), 9);
}

TEST(FormContentTest, PlainPackDropsKeyTextOfAProtectedForm) {
  recordbytes::Form spec;
  spec.swf = Bytes(128, 0x55);
  spec.keyText = recordbytes::Text("some key text");
  FormFromBytes read(recordbytes::FormRecord(14, spec));
  ASSERT_TRUE(read.ok);
  const Bytes swf = recordbytes::Text("FWS\x05plain now");
  ASSERT_TRUE(read.form.PackSWF(read.dir.Put("p.swf", swf), false, ""));
  EXPECT_FALSE(read.form.IsProtected());
  EXPECT_EQ(read.form.GetKeyTextLength(), 0);
  unsigned char* out = nullptr;
  int size = 0;
  const bool mainOk = read.form.UnpackSWFToRam(&out, size);
  EXPECT_EQ(Take(mainOk, out, size), swf);
}

TEST(FormMaskTest, MaskRoundTripsCompressedAndScrambled) {
  TempDir dir;
  Bytes mask(4000);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<unsigned char>(i / 100);
  CPackageForm form;
  ASSERT_TRUE(form.PackMask(dir.Put("mask.bin", mask)));
  EXPECT_EQ(form.GetUnpackedMaskSize(), 4000);
  EXPECT_GT(form.GetPackedMaskSize(), 0);
  EXPECT_LT(form.GetPackedMaskSize(), 4000);

  unsigned char* out = nullptr;
  int size = 0;
  const bool unpackedOk = form.UnpackMaskToRam(&out, size);
  EXPECT_EQ(Take(unpackedOk, out, size), mask);

  // Through a record and back.
  FormFromBytes read(WriteForm(form, dir));
  ASSERT_TRUE(read.ok);
  const bool againOk = read.form.UnpackMaskToRam(&out, size);
  EXPECT_EQ(Take(againOk, out, size), mask);
}

TEST(FormMaskTest, IncompressibleMaskFailsAndLeavesTheFormWritable) {
  TempDir dir;
  Bytes noise(2000);
  std::mt19937 random(7);
  for (auto& b : noise) b = static_cast<unsigned char>(random());
  CPackageForm form;
  EXPECT_FALSE(form.PackMask(dir.Put("noise.bin", noise)));
  EXPECT_EQ(form.GetPackedMaskSize(), 0);
  EXPECT_EQ(form.GetUnpackedMaskSize(), 0);
  FormFromBytes read(WriteForm(form, dir));
  EXPECT_TRUE(read.ok);
  EXPECT_FALSE(form.PackMask(dir.Put("empty.bin", {})));
}

TEST(FormMaskTest, DamagedMaskFailsToUnpack) {
  auto unpackStored = [](const Bytes& stored, int unpacked) {
    recordbytes::Form spec;
    spec.mask = stored;
    spec.unpackedMask = unpacked;
    FormFromBytes read(recordbytes::FormRecord(14, spec));
    EXPECT_TRUE(read.ok);
    unsigned char* out = nullptr;
    int size = 0;
    const bool ok = read.form.UnpackMaskToRam(&out, size);
    delete[] out;
    return ok;
  };
  EXPECT_FALSE(unpackStored({1, 2, 3, 4, 5, 6, 7, 8}, 100));  // not a zlib stream
  EXPECT_FALSE(unpackStored({1, 2, 3}, INT32_MAX));          // impossible ratio
  EXPECT_FALSE(unpackStored({1, 2, 3}, 0));
}

TEST(FormDeathTest, ProgrammingErrorsAreFatal) {
  CPackageForm form;
  unsigned char* out = nullptr;
  int size = 0;
  EXPECT_DEATH(form.UnpackMaskToRam(&out, size), "m_pMask != __null");
}

}  // namespace

namespace {

// Protected packing as the form sees it; the codec's own byte layout is
// tested beside the codec.
TEST(FormProtectedTest, PackedProgramUnpacksWithZerosUpToThePayloadLength) {
  TempDir dir;
  Bytes swf(1000);
  for (size_t i = 0; i < swf.size(); ++i) swf[i] = static_cast<unsigned char>(i * 7 + 1);
  swf[3] = 9;
  CPackageForm form;
  ASSERT_TRUE(form.PackSWF(dir.Put("p.swf", swf), true, "pass"));
  EXPECT_TRUE(form.IsProtected());
  EXPECT_EQ(form.GetSWFSize(), 2048);
  EXPECT_EQ(form.GetSWFVersion(), 9);

  unsigned char* out = nullptr;
  int size = 0;
  const bool ok = form.UnpackSWFToRam(&out, size);
  const Bytes unpacked = Take(ok, out, size);
  ASSERT_EQ(unpacked.size(), 2048u);
  EXPECT_EQ(Bytes(unpacked.begin(), unpacked.begin() + 1000), swf);
  EXPECT_EQ(std::count(unpacked.begin() + 1000, unpacked.end(), 0), 1048);

  // 1000 bytes is not a multiple of 3: the written file is exact.
  ASSERT_TRUE(form.UnpackSWF(dir.WideFile("out.swf")));
  EXPECT_EQ(TempDir::ReadAll(dir.File("out.swf")), swf);

  // And through a record.
  FormFromBytes read(WriteForm(form, dir));
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.form.GetSWFVersion(), 9);
  ASSERT_TRUE(read.form.UnpackSWF(read.dir.WideFile("again.swf")));
  EXPECT_EQ(TempDir::ReadAll(read.dir.File("again.swf")), swf);
}

TEST(FormProtectedTest, FailedProtectedPackLeavesTheFormAsItWas) {
  TempDir dir;
  const Bytes plain = recordbytes::Text("FWS\x08 plain");
  CPackageForm form;
  ASSERT_TRUE(form.PackSWF(dir.Put("plain.swf", plain), false, ""));
  EXPECT_FALSE(form.PackSWF(dir.Put("other.swf", Bytes(50, 1)), true, ""));  // no callback text
  EXPECT_FALSE(form.PackSWF(dir.WideFile("missing.swf"), true, "pass"));
  EXPECT_FALSE(form.IsProtected());
  EXPECT_EQ(form.GetSWFVersion(), 8);
  unsigned char* out = nullptr;
  int size = 0;
  const bool ok = form.UnpackSWFToRam(&out, size);
  EXPECT_EQ(Take(ok, out, size), plain);
}

TEST(FormProtectedTest, ProgramShorterThanAHeaderHasVersion0) {
  TempDir dir;
  CPackageForm form;
  ASSERT_TRUE(form.PackSWF(dir.Put("tiny.swf", {'F', 'W', 'S'}), true, "pass"));
  EXPECT_EQ(form.GetSWFVersion(), 0);
  ASSERT_TRUE(form.UnpackSWF(dir.WideFile("tiny.out")));
  // Three bytes are a multiple of 3, but the only block is an RSA block:
  // no filler follows.
  EXPECT_EQ(TempDir::ReadAll(dir.File("tiny.out")), (Bytes{'F', 'W', 'S'}));
}

TEST(FormProtectedTest, DamagedKeyTextFailsToUnpack) {
  TempDir dir;
  CPackageForm form;
  ASSERT_TRUE(form.PackSWF(dir.Put("p.swf", Bytes(200, 0x42)), true, "pass"));
  Bytes record = WriteForm(form, dir);
  // The key text sits before the last 8 bytes (version int, flag). Break
  // one Base64 character of the modulus: the RSA block no longer decrypts.
  const size_t keyText = record.size() - 8 - static_cast<size_t>(form.GetKeyTextLength());
  record[keyText + 100] ^= 0x20;
  FormFromBytes read(record);
  ASSERT_TRUE(read.ok);
  unsigned char* out = nullptr;
  int size = 0;
  EXPECT_FALSE(read.form.UnpackSWFToRam(&out, size));
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(read.form.UnpackSWF(read.dir.WideFile("x.swf")));
}

}  // namespace
