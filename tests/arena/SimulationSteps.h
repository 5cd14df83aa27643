// A tick in its steps, for tests that look at the world between them.
#ifndef TORVASIN_TESTS_ARENA_SIMULATION_STEPS_H
#define TORVASIN_TESTS_ARENA_SIMULATION_STEPS_H

#include <cstddef>

#include "adapter/Simulation.h"

namespace torvasin::arena {

class SimulationSteps {
public:
    explicit SimulationSteps(Simulation& simulation) : simulation_(simulation) {}
    void StartTick() { simulation_.StartTick(); }
    void BeginTurn(std::size_t index) { simulation_.BeginTurn(index); }
    void PlayTurn(std::size_t index) { simulation_.PlayTurn(index); }

private:
    Simulation& simulation_;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_TESTS_ARENA_SIMULATION_STEPS_H
