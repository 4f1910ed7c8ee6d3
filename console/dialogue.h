// The test console's dialogue.
#ifndef CONSOLE_DIALOGUE_H
#define CONSOLE_DIALOGUE_H

// Right ascension and declination last read, degrees.
extern double RA;
extern double DEC;

// Greets the user, then asks for positions and prints their tile paths until
// the right ascension 999. Every failure ends the program from inside.
void dialogue();

#endif
