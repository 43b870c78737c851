/* The packed demo's first stage: a freestanding program (no C runtime) that
 * finds the compressed demo at the end of its own file, unpacks it into an
 * anonymous memory file and executes that in its own place, with the same
 * arguments and environment. The demo then is the process: its window, its
 * sound, its exit status. No temporary file is written.
 *
 * File layout, made by pack_program.sh:
 *   [this program] [LZMA stream] [trailer]
 * trailer (12 bytes, little-endian): packed bytes (u32), unpacked bytes (u32),
 * the stream's properties byte ((pb * 5 + lp) * 9 + lc), then "MPK".
 * The stream is raw LZMA ("LZMA1") with or without an end marker; the whole
 * output stays in memory, so the output itself is the dictionary.
 *
 * Only x86-64 and 32-bit x86 are supported: the system calls are made by
 * hand, which is what keeps this stage under 3 KB. */

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long ulong; /* as wide as a pointer on both targets */

/* ---- system calls ---- */

#if defined(__x86_64__)
enum { SYS_READ = 0, SYS_WRITE = 1, SYS_OPEN = 2, SYS_LSEEK = 8, SYS_BRK = 12,
       SYS_EXIT = 60, SYS_MEMFD_CREATE = 319, SYS_EXECVEAT = 322 };

static long Call(long number, long a, long b, long c, long d, long e) {
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                   : "rcx", "r11", "memory");
  return result;
}

/* The kernel's initial stack: argc, argv..., 0, envp..., 0. */
__asm__(".globl _start\n"
        "_start:\n"
        "  xor %ebp, %ebp\n"
        "  mov %rsp, %rdi\n"
        "  and $-16, %rsp\n"
        "  call StartUnpacker\n"
        "  hlt\n");
#elif defined(__i386__)
enum { SYS_READ = 3, SYS_WRITE = 4, SYS_OPEN = 5, SYS_LSEEK = 19, SYS_BRK = 45,
       SYS_EXIT = 1, SYS_MEMFD_CREATE = 356, SYS_EXECVEAT = 358 };

/* Five arguments at most, so %ebp (the sixth) is never needed; %ebx may be
 * the PIC register, so it is swapped in and out by hand. */
static long Call(long number, long a, long b, long c, long d, long e) {
  long result;
  __asm__ volatile("xchg %%ebx, %2\n\t"
                   "int $0x80\n\t"
                   "xchg %%ebx, %2"
                   : "=a"(result)
                   : "a"(number), "r"(a), "c"(b), "d"(c), "S"(d), "D"(e)
                   : "memory");
  return result;
}

__asm__(".globl _start\n"
        "_start:\n"
        "  xor %ebp, %ebp\n"
        "  mov %esp, %eax\n"
        "  and $-16, %esp\n"
        "  sub $12, %esp\n"
        "  push %eax\n"
        "  call StartUnpacker\n"
        "  hlt\n");
#else
#error "the unpacker makes x86-64 and 32-bit x86 system calls only"
#endif

enum { AT_EMPTY_PATH = 0x1000, O_CLOEXEC = 0x80000, MFD_CLOEXEC = 1, SEEK_SET = 0, SEEK_END = 2,
       EXIT_CANNOT_RUN = 127 };

static int Failed(long result) { return (ulong)result > (ulong)-4096; } /* -errno */

/* One fixed line on standard error; the demo never started. */
__attribute__((noreturn)) static void Fail(void) {
  static const char message[] = "cubedemo: cannot unpack the program\n";
  Call(SYS_WRITE, 2, (long)message, sizeof message - 1, 0, 0);
  Call(SYS_EXIT, EXIT_CANNOT_RUN, 0, 0, 0, 0);
  for (;;) {
  }
}

/* `bytes` more of the program break: memory without mmap's six arguments. */
static u8* Take(ulong bytes) {
  long start = Call(SYS_BRK, 0, 0, 0, 0, 0);
  long end = start + (long)((bytes + 15) & ~(ulong)15);
  if (Call(SYS_BRK, end, 0, 0, 0, 0) != end) Fail();
  return (u8*)start;
}

/* Reads `bytes` at `offset` of the descriptor, or fails. */
static void ReadAt(int fd, long offset, u8* to, ulong bytes) {
  if (Call(SYS_LSEEK, fd, offset, SEEK_SET, 0, 0) != offset) Fail();
  while (bytes > 0) {
    long got = Call(SYS_READ, fd, (long)to, (long)bytes, 0, 0);
    if (got <= 0) Fail();
    to += got;
    bytes -= (ulong)got;
  }
}

/* ---- LZMA decoding ---- */

/* Probabilities are 11-bit fractions of one, adapted by 1/32 of the distance
 * to the bit seen; every one starts at one half. */
enum { PROBABILITY_BITS = 11, ADAPT_SHIFT = 5, RANGE_TOP = 1u << 24 };

/* The probability groups, one after another in one array. Trees of n bits
 * use entries 1 .. 2^n - 1 of their 2^n. */
enum {
  STATES = 12,
  POSITION_STATES = 16,           /* pb up to 4 */
  IS_MATCH = 0,                   /* [state][position state] */
  IS_REP = IS_MATCH + STATES * POSITION_STATES,
  IS_REP_G0 = IS_REP + STATES,
  IS_REP_G1 = IS_REP_G0 + STATES,
  IS_REP_G2 = IS_REP_G1 + STATES,
  IS_REP0_LONG = IS_REP_G2 + STATES, /* [state][position state] */
  DISTANCE_SLOT = IS_REP0_LONG + STATES * POSITION_STATES, /* [length state][64] */
  DISTANCE_SPECIAL = DISTANCE_SLOT + 4 * 64, /* slots 4..13, a 32-entry reverse tree each */
  DISTANCE_ALIGN = DISTANCE_SPECIAL + 10 * 32,
  MATCH_LENGTH = DISTANCE_ALIGN + 16,
  LENGTH_CODER = 2 + 2 * POSITION_STATES * 8 + 256, /* choice, choice 2, low, middle, high */
  REP_LENGTH = MATCH_LENGTH + LENGTH_CODER,
  LITERAL = REP_LENGTH + LENGTH_CODER, /* [context][0x300] */
  LITERAL_CODER = 0x300,
  MOST_LITERAL_CONTEXT_BITS = 4, /* lc + lp; what the packer uses fits well within */
  PROBABILITIES = LITERAL + (LITERAL_CODER << MOST_LITERAL_CONTEXT_BITS)
};

static u16 probabilities[PROBABILITIES];

static const u8* input;     /* next byte of the stream */
static const u8* inputEnd;  /* past its last byte; reads beyond yield zero */
static u32 range, code;

static u32 NextByte(void) { return input < inputEnd ? *input++ : 0; }

static u32 Bit(u16* probability) {
  if (range < RANGE_TOP) {
    range <<= 8;
    code = (code << 8) | NextByte();
  }
  u32 bound = (range >> PROBABILITY_BITS) * *probability;
  if (code < bound) {
    range = bound;
    *probability += ((1u << PROBABILITY_BITS) - *probability) >> ADAPT_SHIFT;
    return 0;
  }
  range -= bound;
  code -= bound;
  *probability -= *probability >> ADAPT_SHIFT;
  return 1;
}

/* Most significant bit first; the result keeps its leading one. */
static u32 Tree(u16* tree, int bits) {
  u32 node = 1;
  while (bits-- > 0) node = (node << 1) | Bit(tree + node);
  return node;
}

/* Least significant bit first. */
static u32 ReverseTree(u16* tree, int bits) {
  u32 node = 1, value = 0;
  for (int i = 0; i < bits; ++i) {
    u32 bit = Bit(tree + node);
    node = (node << 1) | bit;
    value |= bit << i;
  }
  return value;
}

/* Bits at even odds, without a probability. */
static u32 DirectBits(int bits) {
  u32 value = 0;
  while (bits-- > 0) {
    if (range < RANGE_TOP) {
      range <<= 8;
      code = (code << 8) | NextByte();
    }
    range >>= 1;
    u32 bit = code >= range;
    if (bit) code -= range;
    value = (value << 1) | bit;
  }
  return value;
}

/* A match length less two: 0 .. 271. */
static u32 Length(u16* coder, u32 positionState) {
  if (!Bit(coder)) return Tree(coder + 2 + positionState * 8, 3) - 8;
  if (!Bit(coder + 1)) return 8 + Tree(coder + 2 + (POSITION_STATES + positionState) * 8, 3) - 8;
  return 16 + Tree(coder + 2 + 2 * POSITION_STATES * 8, 8) - 256;
}

/* A match distance less one; all ones is the end marker. */
static u32 Distance(u32 length) {
  u32 lengthState = length < 3 ? length : 3;
  u32 slot = Tree(probabilities + DISTANCE_SLOT + lengthState * 64, 6) - 64;
  if (slot < 4) return slot;
  int directBits = (int)(slot >> 1) - 1;
  u32 distance = (2 | (slot & 1)) << directBits;
  if (slot < 14) return distance + ReverseTree(probabilities + DISTANCE_SPECIAL + (slot - 4) * 32, directBits);
  distance += DirectBits(directBits - 4) << 4;
  return distance + ReverseTree(probabilities + DISTANCE_ALIGN, 4);
}

static u32 Literal(u16* coder, u32 state, u32 matchByte) {
  u32 symbol = 1;
  if (state >= 7) { /* after a match: the byte at the last distance guides the first bits */
    while (symbol < 0x100) {
      u32 matchBit = (matchByte >> 7) & 1;
      matchByte <<= 1;
      u32 bit = Bit(coder + 0x100 + (matchBit << 8) + symbol);
      symbol = (symbol << 1) | bit;
      if (bit != matchBit) break;
    }
  }
  while (symbol < 0x100) symbol = (symbol << 1) | Bit(coder + symbol);
  return symbol & 0xFF;
}

/* Decodes the stream into `out` (exactly `size` bytes); 0 on a corrupt one. */
static int Unpack(const u8* stream, ulong streamBytes, u32 properties, u8* out, u32 size) {
  u32 literalContextBits = properties % 9, literalPositionBits = properties / 9 % 5, positionBits = properties / 45;
  if (literalContextBits + literalPositionBits > MOST_LITERAL_CONTEXT_BITS || positionBits > 4) return 0;
  for (u32 i = 0; i < PROBABILITIES; ++i) probabilities[i] = 1u << (PROBABILITY_BITS - 1);
  input = stream;
  inputEnd = stream + streamBytes;
  range = 0xFFFFFFFFu;
  code = 0;
  for (int i = 0; i < 5; ++i) code = (code << 8) | NextByte();

  u32 state = 0, rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0, position = 0;
  const u32 positionMask = (1u << positionBits) - 1, literalPositionMask = (1u << literalPositionBits) - 1;
  while (position < size) {
    u32 positionState = position & positionMask;
    if (!Bit(probabilities + IS_MATCH + state * POSITION_STATES + positionState)) {
      u32 previous = position > 0 ? out[position - 1] : 0;
      u32 context = ((position & literalPositionMask) << literalContextBits) + (previous >> (8 - literalContextBits));
      u32 matchByte = position > rep0 ? out[position - rep0 - 1] : 0;
      out[position++] = (u8)Literal(probabilities + LITERAL + context * LITERAL_CODER, state, matchByte);
      state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
      continue;
    }
    u32 length;
    if (!Bit(probabilities + IS_REP + state)) { /* a new distance */
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      length = Length(probabilities + MATCH_LENGTH, positionState);
      state = state < 7 ? 7 : 10;
      rep0 = Distance(length);
      if (rep0 == 0xFFFFFFFFu) break; /* end marker */
    } else {                          /* one of the last four distances */
      if (!Bit(probabilities + IS_REP_G0 + state)) {
        if (!Bit(probabilities + IS_REP0_LONG + state * POSITION_STATES + positionState)) {
          if (position <= rep0) return 0;
          state = state < 7 ? 9 : 11; /* one byte at the last distance */
          out[position] = out[position - rep0 - 1];
          ++position;
          continue;
        }
      } else {
        u32 distance;
        if (!Bit(probabilities + IS_REP_G1 + state)) {
          distance = rep1;
        } else {
          if (!Bit(probabilities + IS_REP_G2 + state)) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      length = Length(probabilities + REP_LENGTH, positionState);
      state = state < 7 ? 8 : 11;
    }
    if (position <= rep0) return 0;
    for (length += 2; length > 0 && position < size; --length, ++position) out[position] = out[position - rep0 - 1];
  }
  return position == size;
}

/* ---- start ---- */

static u32 Word(const u8* at) { return at[0] | (u32)at[1] << 8 | (u32)at[2] << 16 | (u32)at[3] << 24; }

enum { TRAILER_BYTES = 12 };

__attribute__((used, noreturn)) void StartUnpacker(long* stack) {
  long argc = stack[0];
  char** argv = (char**)(stack + 1);
  char** environment = argv + argc + 1;

  int self = (int)Call(SYS_OPEN, (long)"/proc/self/exe", O_CLOEXEC, 0, 0, 0);
  if (Failed(self)) Fail();
  long fileBytes = Call(SYS_LSEEK, self, 0, SEEK_END, 0, 0);
  if (Failed(fileBytes) || fileBytes < TRAILER_BYTES) Fail();
  u8 trailer[TRAILER_BYTES];
  ReadAt(self, fileBytes - TRAILER_BYTES, trailer, TRAILER_BYTES);
  u32 packedBytes = Word(trailer), unpackedBytes = Word(trailer + 4);
  if (trailer[9] != 'M' || trailer[10] != 'P' || trailer[11] != 'K' || packedBytes > (ulong)fileBytes - TRAILER_BYTES) Fail();
  u8* packed = Take(packedBytes);
  ReadAt(self, fileBytes - TRAILER_BYTES - (long)packedBytes, packed, packedBytes);
  u8* program = Take(unpackedBytes);
  if (!Unpack(packed, packedBytes, trailer[8], program, unpackedBytes)) Fail();

  /* Close-on-exec is fine for a binary program: the kernel has read what it
   * needs from the file before it closes the descriptor. */
  int image = (int)Call(SYS_MEMFD_CREATE, (long)"cubedemo", MFD_CLOEXEC, 0, 0, 0);
  if (Failed(image)) Fail();
  for (u32 written = 0; written < unpackedBytes;) {
    long wrote = Call(SYS_WRITE, image, (long)(program + written), unpackedBytes - written, 0, 0);
    if (Failed(wrote) || wrote == 0) Fail();
    written += (u32)wrote;
  }
  Call(SYS_EXECVEAT, image, (long)"", (long)argv, (long)environment, AT_EMPTY_PATH);
  Fail();
}
