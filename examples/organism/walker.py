"""A minimal organism in Python, walker.c's port call for call: it strikes a
neighbour of another kind when one is next to it, and otherwise takes one
step toward the highest neighbouring level. Play it with

    torvasin-arena --kind Cobalt=examples/organism/walker.py

or from Python with torvasin.run(kinds={"Cobalt": "examples/organism/walker.py"}).

The arena makes the one class below once, when it loads the script, and calls
its turn method once a turn with the organism, whose methods are the host's
by name (docs/python.md).
"""

# OrgDirection's order: kOrgLowerY, kOrgLowerX, kOrgRaiseY, kOrgRaiseX.
STEPS = ((0, -1), (-1, 0), (0, 1), (1, 0))


class Walker:
    def turn(self, organism):
        organism.AddRef()
        # The reference goes back however the turn ends: a host that stops
        # the turn raises an error from the method it is in.
        try:
            # The own name; None, from the host's null, is the empty name.
            own = organism.GetName() or ""
            best, best_direction, stranger = -1, 0, False
            for direction, (dx, dy) in enumerate(STEPS):
                occupant = organism.GetCellOccupant(dx, dy)
                if occupant and occupant != own:
                    stranger = True
                level = organism.GetCellLevel(dx, dy)
                if level > best:
                    best, best_direction = level, direction
            if stranger:
                organism.Attack()
            else:
                organism.Move(best_direction, 1)
        finally:
            organism.Release()
