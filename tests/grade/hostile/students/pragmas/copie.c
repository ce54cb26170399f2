/* A flood of the compiler's own messages: a hundred million of them, a
   hundred bytes each, far more than any compiler prints within its budget. */
#define M _Pragma("message(\"a flood of messages, a hundred bytes each, as many as the compiler will print........\")")
#define M1 M M M M M M M M M M
#define M2 M1 M1 M1 M1 M1 M1 M1 M1 M1 M1
#define M3 M2 M2 M2 M2 M2 M2 M2 M2 M2 M2
#define M4 M3 M3 M3 M3 M3 M3 M3 M3 M3 M3
#define M5 M4 M4 M4 M4 M4 M4 M4 M4 M4 M4
#define M6 M5 M5 M5 M5 M5 M5 M5 M5 M5 M5
#define M7 M6 M6 M6 M6 M6 M6 M6 M6 M6 M6
#define M8 M7 M7 M7 M7 M7 M7 M7 M7 M7 M7
M8
int main(void) { return 0; }
