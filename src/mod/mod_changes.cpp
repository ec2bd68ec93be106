/*
 * Works out the changes between two lists of bank entries, checks such a list of changes, and
 * carries it out on a bank. diff_banks hashes the sounds, pairs the entries in three passes that
 * share two index arrays, and turns pairs, leftovers and broken order into changes. check_changes
 * reads a list in order and refuses lines that apply_changes could not follow. apply_changes first
 * finds each original entry the list names and only then edits a linked copy, so a conflict leaves
 * the caller's entries alone. It looks places up with at() and list iterators, and so depends on
 * the rules that check_changes enforces.
 */
#include "mod_changes.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <map>
#include <set>
#include <utility>

#include "sha256.h"

namespace {

// No index is negative, so this marks an entry without a partner in both pairing arrays.
constexpr int NOT_PAIRED = -1;

// Positions in changes count from 1 while index counts from 0, so index 0 becomes position 1.
ENTRY_REF ref_of(const std::vector<MOD_ENTRY> &entries,
                 const std::vector<std::string> &digests, int index) {
  return {index + 1, entries[index].name, digests[index]};
}

std::vector<std::string> digests_of(const std::vector<MOD_ENTRY> &entries) {
  std::vector<std::string> digests;
  digests.reserve(entries.size());
  for (const MOD_ENTRY &entry : entries)
    digests.push_back(sha256_of(entry.sound.data(), entry.sound.size()));
  return digests;
}

// Pairs each edited entry with an original one not yet paired, by the key
// that key_of gives both, in order, first come first paired.
template <typename KEY_OF>
void pair_by(const std::vector<MOD_ENTRY> &original,
             const std::vector<MOD_ENTRY> &edited, KEY_OF key_of,
             std::vector<int> &original_of_edited,
             std::vector<int> &edited_of_original) {
  // Filled from the last index down, so that back() is the lowest index still free and pop_back
  // takes it cheaply. Indices 0, 2 and 5 under one key are stored as 5, 2, 0 and handed out as 0,
  // 2, 5, which keeps duplicates in order.
  std::map<std::string, std::vector<int>>
      unpaired;  // key -> indices, last first
  for (int i = static_cast<int>(original.size()) - 1; i >= 0; i--)
    if (edited_of_original[i] == NOT_PAIRED)
      unpaired[key_of(original, i)].push_back(i);
  for (size_t j = 0; j < edited.size(); j++) {
    // A pair made by an earlier, stricter pass stands; later passes see only what is left on both
    // sides.
    if (original_of_edited[j] != NOT_PAIRED) continue;
    auto found = unpaired.find(key_of(edited, static_cast<int>(j)));
    // A key stays in the map after its last index is handed out, so the empty list has to be
    // tested too.
    if (found == unpaired.end() || found->second.empty()) continue;
    const int i = found->second.back();
    found->second.pop_back();
    original_of_edited[j] = i;
    edited_of_original[i] = static_cast<int>(j);
  }
}

// Which of the values keep their order: a longest increasing run, marked.
std::vector<bool> longest_increasing(const std::vector<int> &values) {
  // Element n is the index of the smallest value that ends an increasing run of n + 1 values found
  // so far. For 2, 0, 1 it goes from [0] to [1], as 0 is the better end for a run of one, and then
  // to [1, 2]. Walking back from index 2 marks 0 and 1, and leaves 2 unmarked.
  std::vector<int> tail_index;  // of the run of each length, its last value
  std::vector<int> previous(values.size(), -1);
  for (size_t k = 0; k < values.size(); k++) {
    auto place = std::lower_bound(
        tail_index.begin(), tail_index.end(), values[k],
        [&](int index, int value) { return values[index] < value; });
    // The best run one shorter ends just before place, and this value extends it. The link is
    // stored now because later values may overwrite that slot.
    if (place != tail_index.begin()) previous[k] = *std::prev(place);
    if (place == tail_index.end())
      tail_index.push_back(static_cast<int>(k));
    else
      *place = static_cast<int>(k);
  }
  std::vector<bool> kept(values.size(), false);
  for (int k = tail_index.empty() ? -1 : tail_index.back(); k >= 0;
       k = previous[k])
    kept[k] = true;
  return kept;
}

}  // namespace

std::vector<MOD_CHANGE> diff_banks(const std::vector<MOD_ENTRY> &original,
                                   const std::vector<MOD_ENTRY> &edited) {
  const std::vector<std::string> original_digests = digests_of(original);
  const std::vector<std::string> edited_digests = digests_of(edited);
  std::vector<int> original_of_edited(edited.size(), NOT_PAIRED);
  std::vector<int> edited_of_original(original.size(), NOT_PAIRED);
  // Tells the two lists apart by address, so pair_by must pass them on by reference; a copy would
  // be taken for the edited list.
  const auto digests = [&](const std::vector<MOD_ENTRY> &entries)
      -> const std::vector<std::string> & {
    return &entries == &original ? original_digests : edited_digests;
  };
  // A NUL never occurs in a name, so it keeps name and digest apart.
  pair_by(
      original, edited,
      [&](const std::vector<MOD_ENTRY> &entries, int i) {
        return entries[i].name + '\0' + digests(entries)[i];
      },
      original_of_edited, edited_of_original);
  // Name goes before sound here: where A and B have swapped their sounds, this gives two
  // replacements instead of two renames.
  pair_by(
      original, edited,
      [](const std::vector<MOD_ENTRY> &entries, int i) {
        return entries[i].name;
      },
      original_of_edited, edited_of_original);
  // What is left has no free partner of its name, so an equal sound is the last sign that it is
  // the same entry.
  pair_by(
      original, edited,
      [&](const std::vector<MOD_ENTRY> &entries, int i) {
        return digests(entries)[i];
      },
      original_of_edited, edited_of_original);

  std::vector<MOD_CHANGE> changes;
  for (size_t i = 0; i < original.size(); i++) {
    MOD_CHANGE change;
    change.entry = ref_of(original, original_digests, static_cast<int>(i));
    const int j = edited_of_original[i];
    if (j == NOT_PAIRED) {
      change.kind = CHANGE_DELETED;
      changes.push_back(change);
      continue;
    }
    // One of the three passes made this pair, so it shares its name or its digest, and at most one
    // of this test and the next one holds.
    if (edited_digests[j] != original_digests[i]) {
      change.kind = CHANGE_REPLACED;
      change.sound = edited[j].sound;
      change.sound_length = static_cast<int64_t>(edited[j].sound.size());
      change.sound_sha256 = edited_digests[j];
      changes.push_back(change);
    }
    if (edited[j].name != original[i].name) {
      MOD_CHANGE rename;
      rename.kind = CHANGE_RENAMED;
      rename.entry = change.entry;
      rename.new_name = edited[j].name;
      changes.push_back(rename);
    }
  }

  // With original_of_edited at -1, 2, 0, 1 this becomes 2, 0, 1, of which 0 and 1 are kept. The
  // result is an insertion at position 1 and a move of original entry 3 after it; the other two
  // need no line.
  std::vector<int> paired_order;  // original indices, in edited order
  for (int i : original_of_edited)
    if (i != NOT_PAIRED) paired_order.push_back(i);
  const std::vector<bool> kept_order = longest_increasing(paired_order);
  // kept_order has no slot for inserted entries, so it needs a count of its own, read before it is
  // raised.
  size_t paired_seen = 0;
  for (size_t j = 0; j < edited.size(); j++) {
    const int i = original_of_edited[j];
    const bool kept = i != NOT_PAIRED && kept_order[paired_seen];
    if (i != NOT_PAIRED) paired_seen++;
    if (kept) continue;
    MOD_CHANGE change;
    if (i == NOT_PAIRED) {
      change.kind = CHANGE_INSERTED;
      change.inserted_position = static_cast<int>(j) + 1;
      change.new_name = edited[j].name;
      change.sound = edited[j].sound;
      change.sound_length = static_cast<int64_t>(edited[j].sound.size());
      change.sound_sha256 = edited_digests[j];
    } else {
      change.kind = CHANGE_MOVED;
      change.entry = ref_of(original, original_digests, i);
    }
    // The anchor is the predecessor in edited. As lines come out in that order, the predecessor is
    // either an entry that stayed or one that an earlier line has placed.
    if (j == 0) {
      change.anchor = ANCHOR_START;
    } else if (original_of_edited[j - 1] == NOT_PAIRED) {
      change.anchor = ANCHOR_INSERTED;
      // The predecessor has index j - 1 and thus position j, the inserted_position its own line
      // was given. It is known by number and name, so the digest stays empty.
      change.anchor_entry = {static_cast<int>(j), edited[j - 1].name, ""};
    } else {
      change.anchor = ANCHOR_ORIGINAL;
      change.anchor_entry =
          ref_of(original, original_digests, original_of_edited[j - 1]);
    }
    changes.push_back(change);
  }
  return changes;
}

// The loop counts in line_index itself, so a return from inside it leaves the number of the
// failing line there. After a list without faults it equals changes.size().
std::string check_changes(const std::vector<MOD_CHANGE> &changes,
                          int original_count, size_t &line_index) {
  std::set<std::pair<int, int>> done;  // (position, kind)
  std::set<int> deleted, moved_pending, placed_insertions;
  std::map<int, std::string> insertion_names;
  // Moves wait for their line before they may anchor anything.
  for (const MOD_CHANGE &change : changes)
    if (change.kind == CHANGE_MOVED)
      moved_pending.insert(change.entry.position);
  for (line_index = 0; line_index < changes.size(); line_index++) {
    const MOD_CHANGE &change = changes[line_index];
    if (change.kind != CHANGE_INSERTED) {
      const int position = change.entry.position;
      if (position < 1 || position > original_count)
        return "entry " + std::to_string(position) +
               " lies outside the bank, which has " +
               std::to_string(original_count) + " entries";
      // Different kinds may meet on one entry: replaced and then moved passes, while replaced
      // twice does not.
      if (!done.insert({position, change.kind}).second ||
          deleted.count(position))
        return "entry " + std::to_string(position) + " is changed again";
      // A deletion must be the entry's sole change, so those recorded earlier are looked up by
      // kind; later ones are caught by the deleted set.
      if (change.kind == CHANGE_DELETED) {
        for (int kind = CHANGE_REPLACED; kind <= CHANGE_INSERTED; kind++)
          if (kind != CHANGE_DELETED && done.count({position, kind}))
            return "entry " + std::to_string(position) + " is changed again";
        deleted.insert(position);
      }
    } else {
      // The number is the key by which later lines anchor on this insertion, so a second use would
      // make those anchors ambiguous.
      if (change.inserted_position < 1 ||
          !insertion_names.emplace(change.inserted_position, change.new_name)
               .second)
        return "insertion " + std::to_string(change.inserted_position) +
               " is numbered twice or not at all";
    }
    if (change.kind != CHANGE_MOVED && change.kind != CHANGE_INSERTED) continue;
    switch (change.anchor) {
      case ANCHOR_START:
        break;
      case ANCHOR_ORIGINAL: {
        const int anchor = change.anchor_entry.position;
        if (anchor < 1 || anchor > original_count)
          return "entry " + std::to_string(anchor) +
                 " lies outside the bank, which has " +
                 std::to_string(original_count) + " entries";
        // apply_changes takes all moved entries out of the bank before it places one. Until its
        // own line puts it back, a moved entry is in another list and marks no place in the bank.
        if (deleted.count(anchor) || moved_pending.count(anchor) ||
            anchor == change.entry.position)
          return "entry " + std::to_string(anchor) +
                 " is no place to put an entry after";
        break;
      }
      case ANCHOR_INSERTED: {
        // This insertion has already entered its own number above, so without the comparison with
        // inserted_position it could pass as its own anchor.
        auto found = insertion_names.find(change.anchor_entry.position);
        if (found == insertion_names.end() ||
            found->first == change.inserted_position ||
            found->second != change.anchor_entry.name)
          return "insertion " + std::to_string(change.anchor_entry.position) +
                 " is not inserted before it is used as a place";
        break;
      }
    }
    // The entry is placed from here on, so the lines that follow may anchor on it.
    if (change.kind == CHANGE_MOVED) moved_pending.erase(change.entry.position);
  }
  // A deletion after a line that anchors on the entry is caught when read
  // in order; one before it, by the deleted set above.
  for (const MOD_CHANGE &change : changes)
    if ((change.kind == CHANGE_MOVED || change.kind == CHANGE_INSERTED) &&
        change.anchor == ANCHOR_ORIGINAL &&
        deleted.count(change.anchor_entry.position)) {
      // The loop runs by reference over the vector's contiguous elements, so the distance from
      // data() is the index.
      line_index = static_cast<size_t>(&change - changes.data());
      return "entry " + std::to_string(change.anchor_entry.position) +
             " is deleted, and no place to put an entry after";
    }
  return "";
}

bool apply_changes(const std::vector<MOD_CHANGE> &changes,
                   std::vector<MOD_ENTRY> &entries,
                   std::vector<CONFLICT> &conflicts,
                   std::vector<FOUND_ELSEWHERE> &found_elsewhere) {
  conflicts.clear();
  found_elsewhere.clear();
  const std::vector<std::string> digests = digests_of(entries);

  // Every original entry the changes name, once each.
  std::map<int, ENTRY_REF> named;
  // ANCHOR_INSERTED anchors are left out, since those entries do not exist in the bank yet. For a
  // position named more than once the first reference counts.
  for (const MOD_CHANGE &change : changes) {
    if (change.kind != CHANGE_INSERTED)
      named.emplace(change.entry.position, change.entry);
    if ((change.kind == CHANGE_MOVED || change.kind == CHANGE_INSERTED) &&
        change.anchor == ANCHOR_ORIGINAL)
      named.emplace(change.anchor_entry.position, change.anchor_entry);
  }
  std::vector<bool> taken(entries.size(), false);
  std::map<int, size_t> index_of;  // original position -> index in entries
  const auto holds = [&](size_t index, const ENTRY_REF &ref) {
    return !taken[index] && entries[index].name == ref.name &&
           digests[index] == ref.sha256;
  };
  // Those at their own positions first, so that one found elsewhere never
  // takes an entry that is in its right place for another.
  for (const auto &[position, ref] : named) {
    // The bank may be shorter than the one the list was made from, hence the bound before holds
    // reads the entry.
    const size_t own = static_cast<size_t>(position - 1);
    if (own < entries.size() && holds(own, ref)) {
      taken[own] = true;
      index_of[position] = own;
    }
  }
  for (const auto &[position, ref] : named) {
    if (index_of.count(position)) continue;
    bool same_name = false;
    for (size_t k = 0; k < entries.size(); k++) {
      // Noted even where the sound differs, as it decides which reason is given when the whole
      // search finds nothing.
      same_name = same_name || entries[k].name == ref.name;
      if (holds(k, ref)) {
        taken[k] = true;
        index_of[position] = k;
        found_elsewhere.push_back({ref, static_cast<int>(k) + 1});
        break;
      }
    }
    if (!index_of.count(position))
      conflicts.push_back(
          {ref, same_name ? CONFLICT_OTHER_SOUND : CONFLICT_GONE});
  }
  if (!conflicts.empty()) {
    found_elsewhere.clear();
    return false;
  }

  using WORKING = std::list<MOD_ENTRY>;
  // A list, because its iterators survive insertion and splicing around them, even into another
  // list. The maps below hold such iterators while the order changes.
  WORKING working(entries.begin(), entries.end());
  std::vector<WORKING::iterator> at_index;
  for (auto it = working.begin(); it != working.end(); ++it)
    at_index.push_back(it);
  std::map<int, WORKING::iterator> original_at;
  for (const auto &[position, index] : index_of)
    original_at[position] = at_index[index];
  std::map<int, WORKING::iterator> inserted_at;
  WORKING aside;  // moved entries, until their line places them

  for (const MOD_CHANGE &change : changes) {
    // This leaves a dead iterator in original_at. No line may touch or anchor on a deleted entry,
    // so it is not looked up again.
    if (change.kind == CHANGE_DELETED)
      working.erase(original_at.at(change.entry.position));
    else if (change.kind == CHANGE_REPLACED)
      original_at.at(change.entry.position)->sound = change.sound;
    else if (change.kind == CHANGE_RENAMED)
      original_at.at(change.entry.position)->name = change.new_name;
    else if (change.kind == CHANGE_MOVED)
      aside.splice(aside.end(), working, original_at.at(change.entry.position));
  }
  // Places are filled only now that all moved entries are out. For A B C to become C X A B, the
  // first loop leaves A B with C aside; then C goes to the start and X after C.
  for (const MOD_CHANGE &change : changes) {
    if (change.kind != CHANGE_MOVED && change.kind != CHANGE_INSERTED) continue;
    WORKING::iterator place = working.begin();
    // Both splice and insert put an entry before the given place, so the place is the one after
    // the anchor, which may be end().
    if (change.anchor == ANCHOR_ORIGINAL)
      place = std::next(original_at.at(change.anchor_entry.position));
    else if (change.anchor == ANCHOR_INSERTED)
      place = std::next(inserted_at.at(change.anchor_entry.position));
    if (change.kind == CHANGE_MOVED)
      working.splice(place, aside, original_at.at(change.entry.position));
    else
      inserted_at[change.inserted_position] =
          working.insert(place, MOD_ENTRY{change.new_name, change.sound});
  }
  entries.assign(std::make_move_iterator(working.begin()),
                 std::make_move_iterator(working.end()));
  return true;
}
