// The temporary files of the outputs that exist, so that they can be removed
// when the program cannot end the ordinary way: at a second interrupt, a
// fatal signal, or a plug-in's exit() (an exit hook removes them). Removal
// is async-signal-safe: a slot holds its path in place, and nothing here
// allocates or locks while removing.
#ifndef TORVASIN_ARENA_TEMPORARIES_H
#define TORVASIN_ARENA_TEMPORARIES_H

namespace torvasin::arena::temporaries {

// Returns the file's slot, or -1 when every slot is taken or the path is too
// long to hold (the file is then only removed the ordinary way).
int Register(const char* path);
void Unregister(int slot);
// Removes every registered file.
void RemoveAll();
// Forgets every registered file without removing it: a child process whose
// parent owns the files (and removes them) and that may not remove any.
// From then on Owned() is false, and no output file of this process
// removes its temporary file either.
void Disown();
bool Owned();

}  // namespace torvasin::arena::temporaries

#endif  // TORVASIN_ARENA_TEMPORARIES_H
