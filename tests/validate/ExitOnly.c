/* A Windows program that loads no library of ours: it prints what a passing
   GoogleTest program prints last and returns. Run many times under Wine on
   a loaded machine, it shows whether a Wine process can die on its way out
   with none of our code in it. */
#include <stdio.h>

int main(void) {
    puts("[  PASSED  ] 1 test.");
    return 0;
}
