// The tables of a world's organisms, for tests that hold several organisms'
// tables at once; the run loop aims one table at each turn's organism.
#ifndef TORVASIN_TESTS_ARENA_ORGANISM_TABLES_H
#define TORVASIN_TESTS_ARENA_ORGANISM_TABLES_H

#include <cstddef>
#include <deque>

#include "adapter/OrganismTable.h"

namespace torvasin::arena {

// One table for each organism, made for the organisms added since the last
// look. A table stays where it was made: the plug-in holds its address for
// a turn.
class OrganismTables {
public:
    explicit OrganismTables(World& world) : world_(world) { Grow(); }
    OrganismTables(const OrganismTables&) = delete;
    OrganismTables& operator=(const OrganismTables&) = delete;

    OrganismTable& operator[](std::size_t index) {
        if (index >= tables_.size()) Grow();
        return tables_[index];
    }
    IOrganism* Interface(std::size_t index) { return (*this)[index].Interface(); }

private:
    void Grow() {
        while (tables_.size() < world_.Count()) tables_.emplace_back(world_, tables_.size());
    }

    World& world_;
    std::deque<OrganismTable> tables_;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_TESTS_ARENA_ORGANISM_TABLES_H
