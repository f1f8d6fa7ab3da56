// The rules both programs apply to mirvo.cfg's fields: the range of each
// field at its edges, and how a record's rows go into the ModeTable.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/config_rules.h"
#include "common/mode_table.h"

namespace {

ConfigRecord NewRecord() {
  ConfigRecord r;
  MakeNewConfigRecord(r, AdapterTrident);
  return r;
}

}  // namespace

TEST(ConfigRules, OutOfRangeFieldsTakeTheirNewRecordValuesAndEdgesStay) {
  struct Case {
    int16_t ConfigRecord::*field;
    int16_t value;
    int16_t expected;
  };
  const Case cases[] = {
      {&ConfigRecord::adapter, AdapterParadise, AdapterParadise},
      {&ConfigRecord::adapter, AdapterKinds, AdapterVesa},  // the new adapter given below
      {&ConfigRecord::adapter, -1, AdapterVesa},
      {&ConfigRecord::dithering, 0, 0},
      {&ConfigRecord::dithering, 2, 1},
      {&ConfigRecord::scaling, 2, 2},
      {&ConfigRecord::scaling, 3, 1},
      {&ConfigRecord::scaling, -1, 1},
      {&ConfigRecord::loading, 0, 0},
      {&ConfigRecord::loading, 3, 2},
      {&ConfigRecord::gamma, 10, 10},
      {&ConfigRecord::gamma, 400, 400},
      {&ConfigRecord::gamma, 9, 100},
      {&ConfigRecord::gamma, 401, 100},
      {&ConfigRecord::default_mode, 9, 9},
      {&ConfigRecord::default_mode, 10, 0},
      {&ConfigRecord::default_mode, -1, 0},
  };
  for (const Case& c : cases) {
    ConfigRecord r = NewRecord();
    r.*c.field = c.value;
    BringConfigRecordIntoRange(r, AdapterVesa);
    ConfigRecord expected = NewRecord();
    expected.*c.field = c.expected;
    EXPECT_EQ(r.*c.field, c.expected) << "value " << c.value;
    // No other field moves.
    r.*c.field = expected.*c.field;
    EXPECT_EQ(r.adapter, expected.adapter);
    EXPECT_EQ(r.dithering, expected.dithering);
    EXPECT_EQ(r.scaling, expected.scaling);
    EXPECT_EQ(r.loading, expected.loading);
    EXPECT_EQ(r.gamma, expected.gamma);
    EXPECT_EQ(r.default_mode, expected.default_mode);
  }
}

TEST(ConfigRules, RecordRowsGoIntoTheModeTableWithOfferedNumbersOnlyWhereTheRecordHasNone) {
  ConfigRecord r = NewRecord();
  r.mode_number[1] = 0x111;
  r.granularity[1] = 4;
  r.granularity[4] = 16;
  const uint16_t* offered = Adapters[AdapterParadise].mode_numbers;  // 62h at row 1, 63h at row 4

  CopyConfigRecordToModeTable(r);
  EXPECT_EQ(ModeTable[1].mode_number, 0x111);
  EXPECT_EQ(ModeTable[1].granularity, 4);
  EXPECT_EQ(ModeTable[4].mode_number, 0);  // the viewer: no number, no mode
  EXPECT_EQ(ModeTable[4].granularity, 16);

  CopyConfigRecordToModeTable(r, offered);
  EXPECT_EQ(ModeTable[1].mode_number, 0x111);  // the record's own number wins
  EXPECT_EQ(ModeTable[4].mode_number, 0x63);
  EXPECT_EQ(ModeTable[4].granularity, 16);
  EXPECT_EQ(ModeTable[2].mode_number, 0);
  // Sizes and depths stay the built-in ones.
  EXPECT_EQ(ModeTable[4].width, 800);
  EXPECT_EQ(ModeTable[4].bits, 15);

  ResetModeTable();
  EXPECT_EQ(ModeTable[1].mode_number, 0);
  EXPECT_EQ(ModeTable[1].granularity, 0);
  EXPECT_EQ(ModeTable[9].width, 1024);
  EXPECT_EQ(ModeTable[9].bits, 24);
}
