// Channel rows of the vavar-generator editor: selecting, creating, deleting and scrolling
// channels, the DA and AD lists mapped to channel fields with every DA output kept unique,
// and the channel options: stimulus use, leak pulses, compression and build instructions.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "ChannelExtensions.h"
#include "CheckStim.h"
#include "Display.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "ParamsWindowLink.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "PgfProcsLocal.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StimRecords.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TraceMath.h"
#include "Tree.h"
#include "TreeTools.h"

using namespace qm::pgf_procs;

namespace {

// DA list entries.
constexpr int32_t kDacOff = 9, kDigitalWordOut = 11, kFirstDigitalBitOut = 13, kTestDac = 30;
// AD list indices (after the shift of the program kinds without the extra lock-in entries).
constexpr int32_t kAdcOff = 17, kVirtual = 19, kDigitalWordIn = 21, kFirstDigitalBitIn = 23,
                  kLastDigitalBitIn = 38, kFirstChirp = 40, kLastChirp = 47, kFirstLockIn = 49,
                  kLastLockIn = 62, kFirstPhoto = 64, kLastPhoto = 68;
// The lock-in result kinds of the AD list's lock-in entries, in list order.
constexpr int32_t kLockInKinds[14] = {7, 11, 4, 5, 10, 12, 13, 14, 1, 2, 3, 6, 8, 9};

// These three bits are the stored form of CompressionMode. The options list uses other bit
// numbers, so CompressionOptions translates them for display and DoSetCompMode_PgfProcs translates
// the user's choice back.
constexpr uint16_t kRealSamples = 1u << 0;   // CompressionMode: stored as 4-byte reals
constexpr uint16_t kMeanSamples = 1u << 1;   // the mean of each group, else one sample
constexpr uint16_t kDigitalFilter = 1u << 2;

// Rows on screen at once. Channel numbers are absolute and count from 1, so the channel in a row
// is the row's number plus ChnScrollOffset_PgfBase.
constexpr int32_t kRowsShown = 4;

// TRUE for the program kinds whose AD list has six lock-in entries fewer. SetAdc_PgfProcs adds 6
// to list entries from 57 on and CorrectForLockInItems_105 takes 6 off again, so both must change
// together.
bool ShortProgramKind() { return ProgramKind_StimBase >= PotentiostatKind_StimBase; }

// Rows and columns count from 0 here: item kFirstRowItem + 2 * kRowItems + 3 is row 2, column 3.
// The result means something only for items that pass IsRowItem.
int32_t RowOf(int32_t item) { return (item - kFirstRowItem) / kRowItems; }            // 0-based
int32_t ColumnOf(int32_t item) { return (item - kFirstRowItem) % kRowItems; }
int32_t RowItem(int32_t row, int32_t column) {
  return kFirstRowItem + row * kRowItems + column;
}
bool IsRowItem(int32_t item) {
  return item >= kFirstRowItem && item < kFirstRowItem + kRowsShown * kRowItems;
}

// Writes one of the eight-character unit fields. The last argument is the index of the last
// character, not the length, so "V" passes 0.
void SetText(char (&field)[8], const char* text) {
  Clear_Strings(field);
  Assign_Strings(field, text, int(std::char_traits<char>::length(text)) - 1);
}

// Turns a row item into the absolute channel index: the third row with a scroll offset of 3 gives
// 2 + 1 + 3 = 6. An empty row leaves channel nil while index still tells which position was meant,
// so callers test channel before using it.
void GetChnParams_96(int32_t item, int32_t& index, StimulationRecord*& sequence,
                     StimChannelRecord*& channel) {
  sequence = CurrentSequence();
  index = RowOf(item) + 1 + ChnScrollOffset_PgfBase;
  channel = ChannelOf(sequence, index);
}

// Despite its name it returns TRUE while another channel still fits. On FALSE the user has already
// been told, so the caller has only to give up.
bool TooManyChannels_92(int32_t count) {
  if (count < kMaxChannels) return true;
  Alert("Cannot create more than " + std::to_string(kMaxChannels) + " channels!");
  return false;
}

// Appends one channel and returns it, or nil after an alert. The first channel of a sequence gets
// the defaults. Later ones are copies of the last channel, which is how they come by segments with
// the same timing. Callers refuse the item themselves on nil.
StimChannelRecord* CreateChannel_93(StimulationRecord* sequence) {
  const int32_t count = ChannelCount(sequence);
  StimChannelRecord* channel = nullptr;
  if (count == 0) {
    channel = static_cast<StimChannelRecord*>(Create_Tree(PgfPoolTree_PgfBase, sequence));
    if (channel == nullptr) {
      Alert("Creating the first channel failed");
      Refuse();
      return nullptr;
    }
    FillDefaultChannel_PgfPool(channel);
  } else {
    if (!TooManyChannels_92(count)) return nullptr;
    StimChannelRecord* last = ChannelOf(sequence, count);
    if (last == nullptr) {
      Alert("Last channel is NIL");
      return nullptr;
    }
    // The copy goes to position count + 1, directly after its source. Copy_Tree reports only
    // success here, so the new record is fetched by its index afterwards.
    if (!Copy_Tree(PgfPoolTree_PgfBase, last, sequence, count + 1)) {
      Alert("Copying channel failed");
      return nullptr;
    }
    channel = ChannelOf(sequence, count + 1);
    if (channel == nullptr) {
      Alert("New channel is NIL");
      return nullptr;
    }
  }
  // The count is read again after the insertion, so this is TRUE for the copied channels and FALSE
  // for the first one, which keeps its defaults. The fields reset here are those that must not be
  // inherited, above all the output, which would otherwise be claimed twice.
  if (ChannelCount(sequence) > 1) {
    // A new channel records one more input; its segments keep the common timing.
    SetText(channel->AdcUnit, "V");
    channel->AdcMode = 1;
    channel->AdcChannel = 0;
    SetText(channel->DacUnit, "V");
    channel->DacMode = 0;
    channel->DacChannel = 0;
    channel->DigitalBit = 0;
    channel->ZeroSegment = 0;
    channel->StimToDacID = 0;
    channel->LeakStoreMode = 0;
    channel->LeakOn = false;
    Clear_Strings(channel->BuildInstruction);
    // The second channel starts on the configured voltage input and takes channel 1 as its DA
    // source. From the third on, the input stays at AD 0 and the link is the one copied from the
    // channel before.
    if (ChannelCount(sequence) == 2) {
      channel->AdcChannel = Settings_Setup.VoltageIn;
      channel->LinkChannel = 1;
    }
  }
  return channel;
}

// Makes channel index current (creating the next one when asked and index is past the end)
// and scrolls the rows so that it shows. channel is nil when nothing was selected.
void SetOrCreateChannel_95(int32_t& index, StimulationRecord* sequence,
                           StimChannelRecord*& channel, bool& created, bool create, bool adOff) {
  // A replayed stimulation is only shown, so a request to create falls back to plain selection.
  if (State_StimBase.ShowReplaySeq) create = false;
  created = false;
  channel = nullptr;
  int32_t n = ChannelCount(sequence);
  if (n >= kMaxChannels) {
    NotebookAlert("Number of channels is limited to " + std::to_string(kMaxChannels));
    Refuse();
    return;
  }
  // An index past the end means "the next one", wherever the user clicked: with one channel,
  // choosing in the fourth row makes channel 2, not 4. Without create the last channel is taken.
  // index is a reference, so the caller learns the real position.
  if (index > n) {
    if (create) {
      if (State_StimBase.PgfReadOnly) {
        NotebookAlert("Cannot modify a read-only pgf-template.");
        Refuse();
        return;
      }
      if (!TooManyChannels_92(n)) {
        Refuse();
        return;
      }
      StimChannelRecord* made = CreateChannel_93(sequence);
      if (made == nullptr) {
        Alert("Create channel failed");
        Refuse();
        return;
      }
      created = true;
      // A channel made through the DA list starts without an input. One made through the AD list
      // keeps its input on, as SetAdc_PgfProcs sets it right afterwards.
      if (adOff) made->AdcMode = 0;
      n += 1;
    }
    index = n;
  }
  if (index < 1) index = 1;
  channel = ChannelOf(sequence, index);
  ActiveChnIndex_PgfBase = index;
  // The selected channel always shows in one of the four rows.
  if (ActiveChnIndex_PgfBase <= ChnScrollOffset_PgfBase) {
    // Scrolling back puts the channel in the second row, so that its predecessor shows too: with
    // offset 5, selecting channel 5 gives offset 3 and rows 4 to 7. For channels 1 and 2 the
    // offset becomes 0.
    ChnScrollOffset_PgfBase = index - 2;
    if (ChnScrollOffset_PgfBase < 1) ChnScrollOffset_PgfBase = 0;
  }
  // Scrolling on puts the channel in the last row: selecting channel 7 at offset 0 gives offset 3,
  // so rows 4 to 7 show.
  if (ActiveChnIndex_PgfBase > ChnScrollOffset_PgfBase + kRowsShown)
    ChnScrollOffset_PgfBase = index - kRowsShown;
}

// Deletes the channel unless it is the only one left, since a sequence needs at least one. After
// TRUE the caller's pointer refers to a deleted record and must not be used again.
bool DeletedChannel_94(StimChannelRecord* channel) {
  if (channel == nullptr || GetParent_Tree(channel) == nullptr) return false;
  if (Entries_Tree(GetParent_Tree(channel)) <= 1) {
    Alert("Cannot delete the last channel of a sequence !");
    return false;
  }
  void* node = channel;
  Delete_Tree(PgfPoolTree_PgfBase, node);
  return true;
}

// The first step of both lists: an empty row makes a channel, both sides "off" delete it.
// TRUE when the row's channel is to be deleted; refused tells that the choice was refused
// (the first channel is never deleted) and must not be applied.
bool CheckIfChnOn_102(int32_t item, StimulationRecord*& sequence, StimChannelRecord*& channel,
                      int32_t& index, bool& created, bool fromAdList, bool& refused) {
  // Both results are set before any return, because the callers read them whatever happens here.
  created = false;
  refused = false;
  GetChnParams_96(item, index, sequence, channel);
  if (sequence == nullptr) return false;
  // index may come back smaller than the row's own position, since a new channel goes directly
  // after the last one. FALSE is returned so that the new channel is kept and the caller applies
  // the chosen entry to it.
  if (channel == nullptr) {
    SetOrCreateChannel_95(index, sequence, channel, created, true, !fromAdList);
    return false;
  }
  const int32_t row = RowOf(item);
  // The row's two list values are compared, not the channel's modes: the edited list already holds
  // the new choice while the channel still has the old one. The AD "off" entry lies below the
  // shifted part of the list, so it needs no correction for the short program kinds.
  if (ItemValue(RowItem(row, kRowAdc)) != kAdcOff || ItemValue(RowItem(row, kRowDac)) != kDacOff)
    return false;
  if (index == 1) {
    Alert("You cannot delete the first channel");
    RestoreItem();
    LastSelectedItem_ModDialog = RowItem(row, 0);
    refused = true;
    return false;
  }
  return true;
}

// Tests a wanted output against the other channels. The whole digital word (2) clashes with
// another word and with a single bit (3), a bit clashes with a word, and an analog output (1)
// clashes with the same DA number. "Off" is free for any number of channels.
bool DacNotUsed_91(StimulationRecord* sequence, StimChannelRecord* channel, int32_t mode,
                   int32_t dacChannel, bool report) {
  if (mode == 0) return true;
  for (int32_t i = 1; i <= ChannelCount(sequence); ++i) {
    const StimChannelRecord* c = ChannelOf(sequence, i);
    // The channel itself is left out, so choosing the output it already has is accepted.
    if (c == channel) continue;
    std::string message;
    if (c->DacMode == 3 && mode == 2)
      message = "Cannot use all digital ports: Dig-" + std::to_string(c->DigitalBit) +
                " is already used!";
    else if (c->DacMode == 2 && (mode == 2 || mode == 3))
      message = "Digital port is already used.";
    else if (c->DacMode == 1 && mode == 1 && c->DacChannel == dacChannel)
      message = "DA-" + std::to_string(dacChannel) + " is already used!";
    if (message.empty()) continue;
    if (report) Alert(message);
    return false;
  }
  return true;
}

// Walks the selection back to a channel that exists and has an input or an output. If channels 3
// and 4 are off on both sides, an active index of 4 becomes 2. It stops at channel 1 even when
// that one is off.
void CheckActiveChannel_104() {
  if (Selecting()) return;
  StimulationRecord* sequence = CurrentSequence();
  while (ActiveChnIndex_PgfBase > 1) {
    const StimChannelRecord* c = ChannelOf(sequence, ActiveChnIndex_PgfBase);
    if (c != nullptr && (c->DacMode != 0 || c->AdcMode != 0)) break;
    --ActiveChnIndex_PgfBase;
  }
}

// Deletes the channel and repairs the selection. Deleting channel 3 while 5 is active selects 2;
// with 2 active nothing moves. index is at least 2, because the first channel is refused earlier,
// so the one before it exists.
void AfterDelete(StimulationRecord* sequence, StimChannelRecord* channel, int32_t index) {
  if (DeletedChannel_94(channel)) {
    if (ActiveChnIndex_PgfBase >= index) {
      int32_t before = index - 1;
      bool created = false;
      StimChannelRecord* selected = nullptr;
      SetOrCreateChannel_95(before, sequence, selected, created, false, true);
    }
  } else {
    Alert("Deleting the channel failed");
  }
}

// Converts a full-list index to the entry actually displayed. Index 64 becomes 58 on the short
// list, and SetAdc_PgfProcs turns 58 back into 64.
int32_t CorrectForLockInItems_105(int32_t index) {
  return ShortProgramKind() && index >= 63 ? index - 6 : index;
}

// Sets a row's DA list from its channel, the reverse of SetDac_PgfProcs. row counts from 1 here,
// whereas RowItem counts from 0. A row without a channel shows "off", and digital bit 5 shows as
// entry 18.
void DoUpdateDac_107(int32_t row) {
  if (Selecting()) return;
  const StimChannelRecord* c =
      ChannelOf(CurrentSequence(), row + ChnScrollOffset_PgfBase);
  int32_t entry = kDacOff;
  if (c != nullptr) {
    switch (c->DacMode) {
    case 0: entry = kDacOff; break;
    case 2: entry = kDigitalWordOut; break;
    case 3: entry = c->DigitalBit + kFirstDigitalBitOut; break;
    // DA numbers 0 to 7 are their own list entries. Higher ones show as the test entry, which
    // SetDac_PgfProcs stores as channel 10.
    case 1: entry = c->DacChannel < 8 ? c->DacChannel : kTestDac; break;
    default: break;
    }
  }
  SetItemValue(RowItem(row - 1, kRowDac), entry);
}

// Finds the list position of a lock-in kind: kind 5 is at offset 3. The search starts at 1 because
// offset 0 is also the answer for an unknown kind. On the short list, which ends at offset 7,
// kinds further down show as the first entry too.
int32_t LockInOffset(int32_t kind) {
  for (int32_t i = 1; i < 14; ++i)
    if (kLockInKinds[i] == kind) return ShortProgramKind() && i > 7 ? 0 : i;
  return 0;
}

// Sets a row's AD list from its channel, the reverse of SetAdc_PgfProcs. Any change to the entry
// numbers there has to be matched here, or the list shows another input than the one stored.
void DoUpdateAdc_106(int32_t row) {
  if (Selecting()) return;
  StimChannelRecord* c = ChannelOf(CurrentSequence(), row + ChnScrollOffset_PgfBase);
  int32_t index = kAdcOff;
  if (c != nullptr) {
    // The photometry kind is tested before the other computed inputs, as it decides the entry
    // whatever AdcChannel holds. Kinds 1 to 5 give indices 64 to 68, and the smaller shift of 53
    // puts kinds 11 to 15 on those same indices.
    if (c->AdcMode == 4 && c->PhotometryKind > 0) {
      // Imaging kinds follow the five photometry kinds.
      index = CorrectForLockInItems_105(c->PhotometryKind + (c->PhotometryKind > 5 ? 53 : 63));
    } else {
      switch (c->AdcMode) {
      case 0: index = kAdcOff; break;
      case 1: index = c->AdcChannel; break;
      case 2: index = kDigitalWordIn; break;
      case 3: index = c->AdcChannel + kFirstDigitalBitIn; break;
      case 4:
        // Chirp, lock-in and plain virtual channels share mode 4 and differ by AdcChannel. A chirp
        // channel is stored as its index minus 19, so a stored 21 shows as 40 again. What is
        // neither chirp nor lock-in shows as virtual.
        if (qm::ChannelExtensions.isChirpChannel(c))
          index = c->AdcChannel + 19;
        else if (qm::ChannelExtensions.isLockInChannel(c))
          index = kFirstLockIn + LockInOffset(c->AdcChannel);
        else
          index = kVirtual;
        break;
      default: index = 0; break;
      }
    }
  }
  SetItemValue(RowItem(row - 1, kRowAdc), index);
}

void TryScrollChn_101(uint8_t how) {
  StimulationRecord* sequence = CurrentSequence();
  if (sequence == nullptr) return;
  // The paging rule counts the selection on the page; the editor keeps it absolute.
  int32_t active = ActiveChnIndex_PgfBase - ChnScrollOffset_PgfBase;
  // Active channel 6 at offset 3 goes in as row 3. A step of three on a page of four keeps one row
  // in view as a landmark.
  DoScroll_PgfProcs(active, ChnScrollOffset_PgfBase, ChannelCount(sequence), kRowsShown, 3,
                    !State_StimBase.ShowReplaySeq, how);
  int32_t index = active + ChnScrollOffset_PgfBase;
  bool created = false;
  StimChannelRecord* channel = nullptr;
  // Selecting through the common path brings an index outside the sequence back to an existing
  // channel. Creation is off, so scrolling cannot add channels.
  SetOrCreateChannel_95(index, sequence, channel, created, false, true);
}

}  // namespace

// ---- selecting and scrolling -----------------------------------------------------------------------

void DoSetPoolChn_PgfProcs() {
  if (Selecting()) return;
  const int32_t item = ActiveItem();
  if (!IsRowItem(item)) return;
  int32_t index = RowOf(item) + 1 + ChnScrollOffset_PgfBase;
  bool created = false;
  StimChannelRecord* channel = nullptr;
  // Creation is off: clicking an empty row selects the last channel. An empty row gets its channel
  // through its DA or AD list.
  SetOrCreateChannel_95(index, CurrentSequence(), channel, created, false, true);
}

void DoSetChn_PgfProcs() {
  StimulationRecord* sequence = CurrentSequence();
  if (sequence == nullptr) return;
  const int32_t count = ChannelCount(sequence);
  int32_t value = ItemValue(kSetChanItem);
  // While the user is still changing the number, only the item is kept in range and the selection
  // stays put. The upper limit is at least 1, since std::clamp needs its limits in order even for
  // a sequence without channels.
  if (Selecting()) {
    SetItemValue(kSetChanItem, std::clamp(value, 1, std::max(count, 1)));
    return;
  }
  // A number past the last channel is treated as a jump to the end of the list, with the same
  // paging as the scroll buttons.
  if (value > count) {
    TryScrollChn_101(3);
    return;
  }
  bool created = false;
  StimChannelRecord* channel = nullptr;
  value = std::max(value, 1);
  SetOrCreateChannel_95(value, sequence, channel, created, false, true);
}

void UpdateActiveChannel_PgfProcs() {
  if (!Selecting()) SetItemValue(kSetChanItem, ActiveChnIndex_PgfBase);
}

// The codes are those of DoScroll_PgfProcs: 0 and 1 move back and on by the step, while the two
// page procedures go right to the start (2) and the end (3).
void DoUpChnScroll_PgfProcs() { TryScrollChn_101(0); }
void DoDownChnScroll_PgfProcs() { TryScrollChn_101(1); }
void DoPageUpChnScroll_PgfProcs() { TryScrollChn_101(2); }
void DoPageDownChnScroll_PgfProcs() { TryScrollChn_101(3); }

// Columns fall into two groups: output-side items select their own channel, input-side items the
// channel that supplies their stimulus. Items outside both groups leave the selection alone.
void SetRelevantDac_PgfProcs(int32_t item) {
  if (Selecting() || !IsRowItem(item)) return;
  int32_t index = 0;
  StimulationRecord* sequence = nullptr;
  StimChannelRecord* channel = nullptr;
  GetChnParams_96(item, index, sequence, channel);
  if (channel == nullptr) return;
  const int32_t count = ChannelCount(sequence);
  int32_t target = 0;
  switch (ColumnOf(item)) {
  case 2: case 4: case 7: case 8: case 9:  // AD side: the channel's DA source
    // The corrected link is written back to the channel, not just used: a link of 5 in a sequence
    // of three channels becomes 3 for good. count is at least 1 here because the channel exists.
    channel->LinkChannel = std::clamp(channel->LinkChannel, 1, count);
    target = channel->LinkChannel;
    break;
  case 1: case 10: case 12: case 13: target = index; break;
  default: return;
  }
  const int32_t active = ActiveChnIndex_PgfBase;
  // A target more than three channels away is not followed, so editing a row does not make the
  // display jump: with channel 1 active, a source of 4 is selected but 5 is not.
  if (target == active || target < 1 || target > count || std::abs(target - active) > 3) return;
  bool created = false;
  StimChannelRecord* selected = nullptr;
  SetOrCreateChannel_95(target, sequence, selected, created, false, true);
}

// ---- the DA and AD lists -------------------------------------------------------------------------

void SetDac_PgfProcs() {
  if (!Finished() || State_StimBase.ShowReplaySeq) return;
  const int32_t item = ActiveItem();
  if (!IsRowItem(item)) return;
  StimulationRecord* sequence = nullptr;
  StimChannelRecord* channel = nullptr;
  int32_t index = 0;
  bool created = false;
  bool refused = false;
  // This may create the row's channel, so sequence, channel and index are valid only after it. A
  // deletion is merely announced here and carried out at the end.
  const bool remove = CheckIfChnOn_102(item, sequence, channel, index, created, false, refused);
  if (sequence == nullptr) return;
  if (channel != nullptr && !refused) {
    const int32_t entry = ItemValue(item);
    // A mode of -1 means that the entry is no output, such as the gaps 8, 10 and 12 between the
    // groups. The channel is then left as it is. Entry 18 gives mode 3 with bit 5.
    int32_t mode = -1, dac = 0, bit = 0;
    if (entry >= 0 && entry <= 7) {
      mode = 1;
      dac = entry;
    } else if (entry == kDacOff) {
      mode = 0;
    } else if (entry == kDigitalWordOut) {
      mode = 2;
    } else if (entry >= kFirstDigitalBitOut && entry <= kFirstDigitalBitOut + 15) {
      mode = 3;
      bit = entry - kFirstDigitalBitOut;
    } else if (entry == kTestDac) {
      mode = 1;
      dac = 10;
    }
    // A sequence made of one continuous segment records only: an output would have
    // nothing to play.
    const StimSegmentRecord* first = SegmentOf(channel, 1);
    if (mode > 0 && first != nullptr && first->Class == SegmentClass::Continuous) {
      RestoreItem();
      Alert("No stimulation possible in a template with only continuous segment!");
    } else if (mode >= 0) {
      // The three output fields are written together once the output is known to be free. The
      // unused ones become 0, so nothing of the former output stays behind.
      if (DacNotUsed_91(sequence, channel, mode, dac, true)) {
        channel->DacMode = uint8_t(mode);
        channel->DacChannel = int16_t(dac);
        channel->DigitalBit = int16_t(bit);
      } else {
        RestoreItem();
      }
    }
  }
  // Deletion comes after the last use of channel, whose record is gone afterwards. The checks that
  // follow then see the sequence with its final channels.
  if (remove) AfterDelete(sequence, channel, index);
  CheckSampleInterval_103(sequence, true);
  CheckActiveChannel_104();
  RedrawItem(kDacHeadingItem);
}

void SetAdc_PgfProcs() {
  if (!Finished() || State_StimBase.ShowReplaySeq) return;
  const int32_t item = ActiveItem();
  if (!IsRowItem(item)) return;
  const int32_t entry = ItemValue(item);
  // index is the position in the full list, and the tests below use it. On the short list entry 58
  // becomes 64, the first photometry entry. entry itself is kept for reading the displayed text
  // later.
  const int32_t index = ShortProgramKind() && entry >= 57 ? entry + 6 : entry;
  const char* missing = nullptr;
  // The configuration is checked before the row's channel is fetched, because fetching creates a
  // channel in an empty row. A refused device thus leaves no new channel behind.
  if (index >= kFirstLockIn && index <= kLastLockIn && !Settings_Setup.LockInOn)
    missing = "\"LockIn\" is not active in the Configuration!";
  else if (index >= kFirstChirp && index <= kLastChirp && !Settings_Setup.SpectroscopyOn)
    missing = "\"Spectroscopy\" is not active in the Configuration!";
  else if (index >= kFirstPhoto && index <= kLastPhoto && Settings_Setup.PhotoKind <= 0 &&
           Settings_Setup.ImagingKind <= 0)
    missing = "No Photometry/Imaging device has been specified in the Configuration!";
  if (missing != nullptr) {
    Alert(missing);
    Refuse();
    return;
  }
  StimulationRecord* sequence = nullptr;
  StimChannelRecord* channel = nullptr;
  int32_t channelIndex = 0;
  bool created = false;
  bool refused = false;
  const bool remove =
      CheckIfChnOn_102(item, sequence, channel, channelIndex, created, true, refused);
  if (sequence == nullptr) return;
  bool photoAccepted = false;
  // A refused "off" leaves the channel's input as it was, as the list shows it again.
  if (channel != nullptr && !refused) {
    StimChannelRecord* c = channel;
    const uint8_t oldMode = c->AdcMode;
    const int16_t oldChannel = c->AdcChannel;
    // Common set-up of chirp and lock-in traces: mode 4 with the kind in AdcChannel, samples kept
    // as reals, no leak storage. An earlier build instruction is cleared, as it belonged to
    // another computation.
    auto computed = [c](int32_t adcChannel) {
      c->AdcMode = 4;
      c->AdcChannel = int16_t(adcChannel);
      c->CompressionMode = kRealSamples;
      c->LeakStoreMode = 0;
      Clear_Strings(c->BuildInstruction);
    };
    // A refused chirp or lock-in channel that was just made from the empty row goes again.
    auto dropNew = [&]() {
      // After a deletion c still points to the removed record. Setting channel to nil is what
      // keeps the steps below from touching it, so they must go on testing channel and not c.
      if (created && DeletedChannel_94(c)) {
        channel = nullptr;
        CheckActiveChannel_104();
      } else {
        RestoreItem();
      }
    };
    const bool report = CheckingEnabled_PgfBase && created;
    if (index >= 0 && index <= 16) {
      c->AdcMode = 1;
      c->AdcChannel = int16_t(index);
    } else if (index == kAdcOff) {
      // Switching the input off also clears leak and compression modes, so a later input in this
      // row does not start with them.
      c->AdcMode = 0;
      c->AdcChannel = 0;
      c->CompressionMode = 0;
      c->LeakStoreMode = 0;
      c->LeakOn = false;
    } else if (index == kVirtual) {
      // Unlike chirp and lock-in entries, a plain virtual trace keeps its build instruction here.
      // Skip and offset go back to 0.
      c->AdcMode = 4;
      c->AdcChannel = 0;
      c->CompressionMode = kRealSamples;
      c->CompressionSkip = 0;
      c->CompressionOffset = 0;
      c->LeakStoreMode = 0;
    } else if (index == kDigitalWordIn) {
      c->AdcMode = 2;
      c->AdcChannel = 0;
      c->CompressionMode = 0;
      c->LeakStoreMode = 0;
    } else if (index >= kFirstChirp && index <= kLastChirp) {
      char message[256] = {};
      if (!qm::ChannelExtensions.validChirpChannel(sequence, c, report, message, 255) &&
          CheckingEnabled_PgfBase) {
        Alert(qm::dialog::Text(message));
        dropNew();
      }
      if (channel != nullptr) computed(index - 19);
    } else if (index >= kFirstLockIn && index <= kLastLockIn) {
      if (!qm::ChannelExtensions.validLockInChannel(sequence, c, report) && CheckingEnabled_PgfBase)
        dropNew();
      // The list order differs from the kind numbers, so the table translates: index 52 is the
      // fourth lock-in entry and stores kind 5.
      if (channel != nullptr) computed(kLockInKinds[index - kFirstLockIn]);
    } else if (index >= kFirstPhoto && index <= kLastPhoto) {
      photoAccepted =
          qm::ChannelExtensions.setPhotoChannel(sequence, c, index - 63, CheckingEnabled_PgfBase);
      if (!photoAccepted) {
        // A refused photometry entry leaves a plain virtual channel. With photoAccepted FALSE, the
        // cleanup below also removes an earlier photometry kind.
        c->AdcMode = 4;
        c->AdcChannel = 0;
      }
    } else if (index >= kFirstDigitalBitIn && index <= kLastDigitalBitIn) {
      c->AdcMode = 3;
      c->AdcChannel = int16_t(index - kFirstDigitalBitIn);
      c->CompressionMode = 0;
      c->LeakStoreMode = 0;
    }
    if (channel != nullptr) {
      // On leaving photometry the kind must go back to 0, since DoUpdateAdc_106 looks at it first
      // and would go on showing a photometry entry for a virtual channel. The compression settings
      // and the build instruction are reset along with it.
      if (!photoAccepted && c->PhotometryKind > 0) {
        c->PhotometryKind = 0;
        c->CompressionFactor = 1;
        c->CompressionSkip = 0;
        c->CompressionOffset = 0;
        Clear_Strings(c->BuildInstruction);
        c->CompressionMode = c->AdcMode == 4 ? kRealSamples : 0;
      }
      c->LinkChannel = std::clamp(c->LinkChannel, 1, std::max(ChannelCount(sequence), 1));
      if (c->AdcMode == 2 || c->AdcMode == 3) {
        Clear_Strings(c->AdcUnit);
      } else if (c->AdcMode == 1) {
        // The amplifier configuration titles its monitors "I..." and "V...".
        char text[80] = {};
        // The text comes from the list as displayed, hence entry and not index. List texts count
        // from 1 while item values count from 0. A title that starts with neither letter leaves
        // the unit unchanged.
        GetListText_ModDialogUt(&Dialog_PgfDialog, item, entry + 1, text);
        if (text[0] == 'I') SetText(c->AdcUnit, "A");
        if (text[0] == 'V') SetText(c->AdcUnit, "V");
      }
      // The zero segment is dropped when the kind of input changes, or when a digital or computed
      // input changes its number. Moving from one analog input to another keeps it.
      if (c->AdcMode != oldMode || (c->AdcMode != 1 && c->AdcChannel != oldChannel))
        c->ZeroSegment = 0;
    }
  }
  // A channel rejected and removed above has left channel nil, so it is not deleted a second time.
  if (remove && channel != nullptr) AfterDelete(sequence, channel, channelIndex);
  CheckSampleInterval_103(sequence, true);
  CheckActiveChannel_104();
  RedrawItem(kAdcHeadingItem);
}

// Item procedures take no arguments, so each visible row needs its own pair. The numbers are row
// positions counted from 1; changing kRowsShown means adding or removing procedures here.
void UpdateDac1_PgfProcs() { DoUpdateDac_107(1); }
void UpdateDac2_PgfProcs() { DoUpdateDac_107(2); }
void UpdateDac3_PgfProcs() { DoUpdateDac_107(3); }
void UpdateDac4_PgfProcs() { DoUpdateDac_107(4); }
void UpdateAdc1_PgfProcs() { DoUpdateAdc_106(1); }
void UpdateAdc2_PgfProcs() { DoUpdateAdc_106(2); }
void UpdateAdc3_PgfProcs() { DoUpdateAdc_106(3); }
void UpdateAdc4_PgfProcs() { DoUpdateAdc_106(4); }

// ---- channel options ----------------------------------------------------------------------------

void UpdateAllStimID_PgfProcs() {
  for (int32_t row = 0; row < kRowsShown; ++row) RedrawItem(RowItem(row, kRowStimID));
}

void DoSetStimID_PgfProcs() {
  if (Selecting()) return;
  const int32_t item = ActiveItem();
  if (!IsRowItem(item)) return;
  int32_t index = 0;
  StimulationRecord* sequence = nullptr;
  StimChannelRecord* channel = nullptr;
  GetChnParams_96(item, index, sequence, channel);
  if (channel == nullptr) return;
  const uint16_t chosen = ItemOptions(item);
  const uint16_t before = LastItemOptions();
  // Only options just switched on decide a conflict, so the latest choice wins. With option 5 set
  // before and 0 added, newly holds 0, and 5 is cleared. The mask limits this to the options 0 to
  // 7.
  const uint16_t newly = uint16_t(chosen & ~before & 0xFF);
  auto has = [](uint16_t set, int bit) { return (set & (1u << bit)) != 0; };
  auto clear = [](uint16_t& set, std::initializer_list<int> bits) {
    for (int b : bits) set = uint16_t(set & ~(1u << b));
  };
  uint16_t set = chosen;
  if (has(set, 7)) clear(set, {4});  // a camera trigger is no wavelength
  // Options 0, 4 and 5 exclude one another, and so do 3, 4 and 6. Program kinds from
  // BoardOnlyKind_StimBase on cannot have option 0 at all, so it is taken out again there.
  if (has(newly, 0)) {
    if (ProgramKind_StimBase >= BoardOnlyKind_StimBase) clear(set, {0});
    clear(set, {5, 4});
  } else if (has(newly, 5)) {
    clear(set, {0, 4});
  } else if (has(newly, 3)) {
    clear(set, {4, 6});
  } else if (has(newly, 4)) {
    clear(set, {0, 5, 3, 6});
  } else if (has(newly, 6)) {
    clear(set, {3, 4});
  }
  if (set != chosen) clear(set, {15});
  if (has(set, 7) && index != 1) channel->OwnSegTime = true;
  if (has(set, 4)) {
    // The stimulus is a wavelength: no leak pulses, its own timing.
    channel->LeakOn = false;
    SetText(channel->DacUnit, "nm");
    if (index != 1) channel->OwnSegTime = true;
  }
  channel->StimToDacID = set;
  SetItemOptions(item, set);
}

void DoSetLeakOn_PgfProcs() {
  // The option acts on the current channel, so the channel of the row last used has to be made
  // current before CurrentChannel is read.
  SetRelevantDac_PgfProcs(LastSelectedItem_ModDialog);
  StimulationRecord* sequence = CurrentSequence();
  StimChannelRecord* channel = CurrentChannel();
  if (sequence == nullptr || channel == nullptr) return;
  if (channel->LeakOn) {
    channel->LeakStoreMode = 1;  // store the average
    // Switching leaks on without a count would record none, so four are set up. At a quarter of
    // the size the four add up to one full pulse; digital outputs have no fractions and keep 1.0.
    // A count already present keeps its size.
    if (sequence->NumberLeaks <= 0) {
      sequence->NumberLeaks = 4;
      channel->LeakSize = channel->DacMode == 2 || channel->DacMode == 3 ? 1.0 : 0.25;
    }
  } else {
    channel->LeakStoreMode = 0;
  }
  SetDigitalLeaks_CheckStim(sequence, channel->LeakOn, true);
}

void SetNoLeaks_PgfProcs() {
  StimulationRecord* sequence = CurrentSequence();
  if (sequence == nullptr) return;
  const int32_t now = sequence->NumberLeaks;
  const int32_t before = LastItemValue();
  // Acts only on the change from some leak pulses to none: 4 to 0 switches them off in all
  // channels, while 0 to 0 or 4 to 2 changes nothing.
  if (now != 0 || before <= 0) return;
  for (int32_t i = 1; i <= ChannelCount(sequence); ++i) {
    StimChannelRecord* c = ChannelOf(sequence, i);
    c->LeakOn = false;
    c->LeakStoreMode = 0;
  }
}

namespace {

// The channel's trace number in a sweep: the recorded channels up to this one.
int32_t GetTraceIndex_97(StimChannelRecord* channel) {
  // Channels without an input make no trace and are not counted: if channel 2 is off, channel 3 is
  // trace 2. A channel that does not record gets the number of the trace before it, which may be
  // 0.
  auto* sequence = static_cast<StimulationRecord*>(GetParent_Tree(channel));
  int32_t n = 0;
  for (int32_t i = 1; i <= ChannelCount(sequence); ++i) {
    const StimChannelRecord* c = ChannelOf(sequence, i);
    if (c->AdcMode >= 1 && c->AdcMode <= 4) ++n;
    if (c == channel) return n;
  }
  return 0;
}

}  // namespace

std::string RingRefusal_PgfProcs(StimulationRecord* sequence, const StimChannelRecord* edited,
                                 const char* text, int high) {
  if (sequence == nullptr) return std::string();
  // Trace counts are given as the series set-up gives them: a TCOUNT option first, then the
  // free counts in channel order.
  const int32_t channels = std::min<int32_t>(ChannelCount(sequence), 32);
  // Indexed by channel position from 1; a 0 means that the channel has no trace number yet.
  std::vector<int32_t> counts(size_t(channels) + 1, 0);
  // Bit n marks trace number n as taken. Numbers run from 1 to 32, which needs bit 32 and
  // therefore a 64-bit set.
  uint64_t used = 0;
  char message[256] = {};
  // The text being edited stands in for the stored one, so a ring is found before the instruction
  // is stored.
  const auto textOf = [&](const StimChannelRecord* c) -> const char* {
    return c == edited && text != nullptr ? text : c->BuildInstruction;
  };
  const auto highOf = [&](const StimChannelRecord* c) {
    return c == edited && text != nullptr ? high
                                          : int(strnlen(c->BuildInstruction,
                                                        sizeof c->BuildInstruction)) - 1;
  };
  for (int32_t p = 1; p <= channels; ++p) {
    StimChannelRecord* c = ChannelOf(sequence, p);
    if (c->AdcMode < 1 || c->AdcMode > 4) continue;
    const int32_t id = GetTraceID_TraceMath(textOf(c), highOf(c), message, 255);
    // The first channel to claim a number gets it. A later one with the same claim, or one outside
    // 1 to 32, is numbered like a channel without a claim.
    if (id >= 1 && id <= 32 && (used & (uint64_t(1) << id)) == 0) {
      counts[size_t(p)] = id;
      used |= uint64_t(1) << id;
    }
  }
  // A second pass is needed because the free numbers are known only after all claims. With three
  // recorded channels of which the third claims 1, the first two get 2 and 3. The texts are
  // borrowed from the channels, not copied.
  std::vector<std::pair<int32_t, const char*>> computed;
  for (int32_t p = 1; p <= channels; ++p) {
    StimChannelRecord* c = ChannelOf(sequence, p);
    if (c->AdcMode < 1 || c->AdcMode > 4) continue;
    if (counts[size_t(p)] == 0) {
      int32_t id = 1;
      while (id <= 32 && (used & (uint64_t(1) << id)) != 0) ++id;
      if (id > 32) continue;
      counts[size_t(p)] = id;
      used |= uint64_t(1) << id;
    }
    if (c->AdcMode == 4) computed.emplace_back(counts[size_t(p)], textOf(c));
  }
  const std::string ring = ReadingRing_TraceMath(computed, 255);
  return ring.empty() ? ring : "Computed traces cannot read each other in a ring: " + ring + ".";
}

namespace {

// A build instruction is stored only once trace arithmetic accepts it; the user edits it
// again or gives up.
void EditTraceMath_100(StimChannelRecord* channel) {
  if (State_StimBase.ShowReplaySeq) return;
  const int32_t n = GetTraceIndex_97(channel);
  if (n < 1) return;
  char text[128] = {};
  // Editing works on a copy, so cancelling leaves the stored instruction untouched.
  Assign_Strings(text, channel->BuildInstruction);
  for (;;) {
    if (!EditString_Alert("Build Instructions for Trace:", text)) return;
    TrimName_PgfProcs(text);
    const int high = Length_Strings(text) - 1;
    char message[256] = {};
    // An empty text is accepted without checks: that is how an instruction is removed.
    bool accepted = high < 0;
    if (!accepted) {
      // The checks run in turn, each only while no message has been set, so the user sees the
      // first complaint. Their results are ignored; only acceptance and the message count.
      accepted = Compute_TraceMath(text, high, nullptr, n, nullptr, true, message, 255) &&
                 message[0] == 0;
      if (accepted) GetYRange_TraceMath(nullptr, text, high, message, 255);
      if (accepted && message[0] == 0) CopyYRange_TraceMath(nullptr, text, high, message, 255);
      if (accepted && message[0] == 0) GetName_TraceMath(nullptr, text, high, message, 255);
      if (accepted && message[0] == 0) GetTraceID_TraceMath(text, high, message, 255);
      if (accepted && message[0] == 0) IsParametric_TraceMath(nullptr, text, high, message, 255);
      // Traces that read each other in a ring: one would read the other before it is computed.
      if (accepted && message[0] == 0 && channel->AdcMode == 4)
        Assign_Strings(message, RingRefusal_PgfProcs(
                                    static_cast<StimulationRecord*>(GetParent_Tree(channel)),
                                    channel, text, high));
      accepted = accepted && message[0] == 0;
    }
    if (accepted) {
      Clear_Strings(channel->BuildInstruction);
      Assign_Strings(channel->BuildInstruction, text);
      return;
    }
    if (message[0] == 0) Assign_Strings(message, "Invalid build instruction.");
    // 3 is the Cancel button. Any other answer goes round again with the rejected text still in
    // the editor.
    if (Choice_Alert(qm::dialog::Text(message), "Repeat", "", "Cancel", 1) == 3) return;
  }
}

// Builds the options from two either-or pairs, 0/1 for sample or mean and 3/4 for the number
// format, plus option 9 for the filter. A mode of 5 (reals and filter) gives options 0, 4 and 9.
// Just one option of each pair is set, which DoSetCompMode_PgfProcs relies on.
uint16_t CompressionOptions(const StimChannelRecord* c) {
  uint16_t set = (c->CompressionMode & kMeanSamples) != 0 ? 1u << 1 : 1u << 0;
  set |= (c->CompressionMode & kRealSamples) != 0 ? 1u << 4 : 1u << 3;
  if ((c->CompressionMode & kDigitalFilter) != 0) set |= 1u << 9;
  return set;
}

}  // namespace

void DoSetCompMode_PgfProcs() {
  if (Selecting()) return;
  if (State_StimBase.ShowReplaySeq) {
    RestoreItem();
    return;
  }
  const int32_t item = ActiveItem();
  if (!IsRowItem(item)) return;
  int32_t index = 0;
  StimulationRecord* sequence = nullptr;
  StimChannelRecord* c = nullptr;
  GetChnParams_96(item, index, sequence, c);
  if (c == nullptr) return;
  const uint16_t set = ItemOptions(item);
  auto has = [set](int bit) { return (set & (1u << bit)) != 0; };
  // Options 6, 7, 11, 13 and 14 are commands rather than states. CompressionOptions does not
  // return them, so writing the options back at the end clears them.
  if (has(6)) {
    c->CompressionSkip = Number_Alert("Points to skip:", c->CompressionSkip);
  } else if (has(7)) {
    c->CompressionOffset = Number_Alert("Compression Offset:", c->CompressionOffset);
  } else if (has(11)) {
    c->CompressionSkip = 0;
    c->CompressionOffset = 0;
    c->CompressionMode = c->AdcMode == 4 ? kRealSamples : 0;
  } else if (has(13) || has(14)) {
    EditTraceMath_100(c);
  } else if (has(0) && has(1)) {
    // The list normally shows one option of the pair, so both set means that the user has just
    // picked the other one, and the mode is switched over. The number format pair below works the
    // same way.
    if ((c->CompressionMode & kMeanSamples) != 0)
      c->CompressionMode = uint16_t(c->CompressionMode & ~kMeanSamples);
    else if (c->AdcMode == 2 || c->AdcMode == 3)
      NotebookAlert(" ## Cannot compute mean for digital inputs! ## ");
    else
      c->CompressionMode = uint16_t(c->CompressionMode | kMeanSamples);
  } else if (has(3) && has(4)) {
    c->CompressionMode = uint16_t(c->CompressionMode ^ kRealSamples);
  }
  // These limits are applied after any choice, not just after an entry of numbers. Skip stays
  // within 0 and factor - 1: with a factor of 4, a skip of 6 becomes 3.
  if (c->CompressionSkip < 0) c->CompressionSkip = 0;
  if (c->CompressionSkip >= c->CompressionFactor) {
    c->CompressionSkip = std::max(c->CompressionFactor - 1, 0);
    NotebookAlert(" ## Skip must be < Compression! ## ");
  }
  // The offset is checked after the skip because its limit depends on it: once the skip is cut to
  // 3, an offset of -5 becomes -3.
  if (c->CompressionOffset < -c->CompressionSkip) {
    c->CompressionOffset = -c->CompressionSkip;
    NotebookAlert(" ## Offset must be >= -Skip! ## ");
  }
  c->CompressionMode = uint16_t(has(9) ? c->CompressionMode | kDigitalFilter
                                       : c->CompressionMode & ~kDigitalFilter);
  SetItemOptions(item, CompressionOptions(c));
}

namespace {

// The first non-zero of a stored trace's two channel numbers: the channel that recorded it.
int32_t SourceChannel(const TraceRecord* t) {
  return t->AdcChannel != 0 ? t->AdcChannel : t->SecondChannel;
}

// The trace ID of the traces a channel of the shown stimulation made.
int32_t GetTraceID_98(StimChannelRecord* channel, int32_t index, const TreeHandle& tree) {
  // Tries three sources in turn: the number given in the build instruction, then the position
  // among the recorded channels if the current trace is absent or has no channel number, else the
  // trace in the shown sweep that this channel recorded. 0 means that none was found.
  char message[256] = {};
  int32_t id = 0;
  const int high = Length_Strings(channel->BuildInstruction) - 1;
  if (high >= 0) id = GetTraceID_TraceMath(channel->BuildInstruction, high, message, 255);
  const auto* target = static_cast<const TraceRecord*>(tree.CurrTrace);
  if (id <= 0 && (target == nullptr || SourceChannel(target) == 0))
    id = GetTraceIndex_97(channel);
  for (int32_t i = 1; id <= 0 && i <= Entries_Tree(tree.CurrSweep); ++i) {
    const auto* t = static_cast<const TraceRecord*>(Get_Tree(tree.CurrSweep, i));
    if (t != nullptr && SourceChannel(t) == index) id = t->TraceNumber;
  }
  return id;
}

}  // namespace

void DoSetLink_PgfProcs() {
  // Links are edited here only while a stored series is shown. The sequence supplies the channel
  // and the valid range; the value itself goes into the traces.
  if (!State_StimBase.ShowReplaySeq || !Finished()) return;
  TreeHandle* tree = State_StimBase.CurrTree;
  const int32_t item = ActiveItem();
  if (tree == nullptr || tree->CurrSeries == nullptr || !IsRowItem(item)) return;
  int32_t index = 0;
  StimulationRecord* sequence = nullptr;
  StimChannelRecord* channel = nullptr;
  GetChnParams_96(item, index, sequence, channel);
  if (channel == nullptr) return;
  const int32_t link = ItemValue(item);
  const int32_t id = GetTraceID_98(channel, index, *tree);
  if (id <= 0) return;
  if (link < 1 || link > ChannelCount(sequence)) {
    RestoreItem();
    return;
  }
  // The link is a property of the stored traces: every sweep of the series gets it.
  for (int32_t i = 1; i <= Entries_Tree(tree->CurrSeries); ++i) {
    TraceRecord* trace = nullptr;
    // Sweeps without a trace of this ID are passed over, so a series with missing traces still
    // gets the link wherever it applies.
    if (TraceIDToTrace_Display(Get_Tree(tree->CurrSeries, i), id, trace) && trace != nullptr)
      trace->DAChannel = link;
  }
  qm::ParamsWindow.target(tree, tree->CurrGroup, tree->CurrSeries, tree->CurrSweep, tree->CurrTrace,
                    tree->CurrLevel);
}
