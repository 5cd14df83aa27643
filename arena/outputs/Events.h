// Events: a row per event of a run, in the order they happen, as CSV or
// JSON Lines. The events are deaths: which organism died, in which tick,
// where, why, and, where the arena knows it, at whose hand.
#ifndef TORVASIN_ARENA_EVENTS_H
#define TORVASIN_ARENA_EVENTS_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "outputs/Rows.h"
#include "world/World.h"

namespace torvasin::arena {

// The CSV header line; nothing for JSON Lines.
void WriteEventsHeader(std::ostream& out, RowFormat format);

// The deaths of one tick, in the order they happened: run, seed, tick,
// event ("death"), the organism (numbered from 1 as --trace numbers them)
// and its kind, where it fell, the cause ("attack") and the attacker with
// its kind.
void WriteDeathRows(std::ostream& out, RowFormat format, std::int64_t run, std::uint64_t seed,
                    std::int64_t tick, const World& world, const std::vector<Death>& deaths);

class OutputWriter;
// --events: those rows after every tick of every run.
std::unique_ptr<OutputWriter> EventsWriter(RowFormat format);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_EVENTS_H
