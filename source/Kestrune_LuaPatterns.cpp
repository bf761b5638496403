// The pattern functions of the scripts' string library: find, match, gmatch
// and gsub with Lua 5.2's pattern language and results, made here so that
// every step of a match is charged to the running script. Lua's own matcher
// runs in C, unseen by the instruction limit, and backtracks for hours on a
// pattern such as ".-.-.-.-b".
#include <lua.hpp>

#include <cctype>
#include <cstring>

#include "Kestrune_LuaState.h"

namespace
{
// Size of m_aCaptures. StartCapture tests it before it writes an entry, so a pattern that opens a
// 33rd capture ends in an error, not in a write past the array.
constexpr int kMaxCaptures = 32;
// Both marks are negative so that they can share m_iLength with real lengths, which are zero or
// more.
constexpr ptrdiff_t kCaptureOpen = -1;
constexpr ptrdiff_t kCapturePosition = -2;
// Nested matches a pattern may need, as Lua limits them.
constexpr int kMaxMatchDepth = 200;
constexpr char kEscape = '%';
// A pattern with none of these characters means its own text, so find can hand it to FindPlain
// instead of the matcher.
constexpr char kSpecials[] = "^$*+?.([%-";
// Steps charged at once: charging each would cost more than the step.
constexpr int64_t kChargeEvery = 4096;

// A start in the source text, with a length or one of the two marks above. The pointer belongs to
// Lua's string, so a capture is valid for as long as that string is.
struct CCapture
{
  const char* m_pStart;
  ptrdiff_t m_iLength;
};

// A recursive matcher over one text and one pattern. Match walks the pattern and calls the helpers
// for captures and repeats, which call Match again for the rest of the pattern; a null result
// makes the caller try its next choice. It owns no memory: the text and pattern are Lua's strings
// and must stay reachable, on the stack or as upvalues, while the matcher is in use.
class CMatcher
{
public:
  CMatcher(lua_State* state, const char* source, size_t sourceLength, const char* pattern, size_t patternLength)
    : m_pState(state), m_pSource(source), m_pSourceEnd(source + sourceLength), m_pPatternEnd(pattern + patternLength)
  {
  }
  ~CMatcher() = default;

  // The end of a match of the pattern at the position, or null.
  const char* MatchAt(const char* at, const char* pattern)
  {
    // Captures and depth start afresh at every position tried. m_iSteps is left alone, so that the
    // cost of failed positions adds up until it is charged.
    m_iLevel = 0;
    m_iDepth = kMaxMatchDepth;
    return Match(at, pattern);
  }

  // The charge of what is left; errors unwind past the destructor, so the
  // callers charge before they return.
  void Settle()
  {
    if (m_iSteps > 0)
      ChargeLuaWork(m_pState, m_iSteps);
    m_iSteps = 0;
  }

  // Adds to the steps not yet charged and passes them on once they reach kChargeEvery. A single
  // large count, such as a long run in MaxExpand, is therefore charged at once.
  void Step(int64_t steps = 1)
  {
    m_iSteps += steps;
    if (m_iSteps >= kChargeEvery)
      Settle();
  }

  // The capture (or the whole match when there are none) pushed.
  void PushCapture(int index, const char* start, const char* end)
  {
    // With no captures, index 0 stands for the whole match. That is how "%1" in a gsub replacement
    // works for a pattern without parentheses.
    if (index >= m_iLevel)
    {
      if (index != 0)
        luaL_error(m_pState, "invalid capture index");
      lua_pushlstring(m_pState, start, static_cast<size_t>(end - start));
      return;
    }
    const CCapture& capture = m_aCaptures[index];
    if (capture.m_iLength == kCaptureOpen)
      luaL_error(m_pState, "unfinished capture");
    // A position capture gives a number counted from 1: "()" matched at the first byte gives 1.
    if (capture.m_iLength == kCapturePosition)
      lua_pushinteger(m_pState, capture.m_pStart - m_pSource + 1);
    else
      lua_pushlstring(m_pState, capture.m_pStart, static_cast<size_t>(capture.m_iLength));
  }

  // Every capture, or the whole match when there are none and a start is given.
  int PushCaptures(const char* start, const char* end)
  {
    // find passes a null start because it has pushed the positions itself: without captures the
    // count is then 0 and nothing is added.
    const int count = (m_iLevel == 0 && start) ? 1 : m_iLevel;
    luaL_checkstack(m_pState, count, "too many captures");
    for (int i = 0; i < count; ++i)
      PushCapture(i, start, end);
    return count;
  }

  lua_State* m_pState;
  const char* m_pSource;
  const char* m_pSourceEnd;
  const char* m_pPatternEnd;

private:
  static int MatchClass(int c, int kind)
  {
    bool found;
    switch (tolower(kind))
    {
    case 'a': found = isalpha(c); break;
    case 'c': found = iscntrl(c); break;
    case 'd': found = isdigit(c); break;
    case 'g': found = isgraph(c); break;
    case 'l': found = islower(c); break;
    case 'p': found = ispunct(c); break;
    case 's': found = isspace(c); break;
    case 'u': found = isupper(c); break;
    case 'w': found = isalnum(c); break;
    case 'x': found = isxdigit(c); break;
    case 'z': found = c == 0; break;
    // Not a class letter, so the escaped character stands for itself, as in "%.". Returning here
    // skips the upper-case inversion below.
    default: return kind == c;
    }
    // An upper-case letter is the complement of its class: for kind 'D' and the character '7',
    // found is true and the result false.
    return islower(kind) ? found : !found;
  }

  // The set from '[' at `p` to its ']' at `last`.
  static bool MatchSet(int c, const char* p, const char* last)
  {
    bool inside = true;
    if (p[1] == '^')
    {
      inside = false;
      ++p;
    }
    while (++p < last)
    {
      if (*p == kEscape)
      {
        ++p;
        if (MatchClass(c, static_cast<unsigned char>(*p)))
          return inside;
      }
      else if (p[1] == '-' && p + 2 < last)
      {
        p += 2;
        if (static_cast<unsigned char>(p[-2]) <= c && c <= static_cast<unsigned char>(*p))
          return inside;
      }
      else if (static_cast<unsigned char>(*p) == c)
        return inside;
    }
    return !inside;
  }

  // Returns the position just past one single-character item: two characters for an escape, up to
  // and including ']' for a set, otherwise one. Match looks for the suffix there, and malformed
  // sets and a trailing '%' are reported here, before MatchSet or SingleMatch reads the item.
  const char* ClassEnd(const char* p)
  {
    switch (*p++)
    {
    case kEscape:
      if (p == m_pPatternEnd)
        luaL_error(m_pState, "malformed pattern (ends with '%%')");
      return p + 1;
    case '[':
      if (*p == '^')
        ++p;
      // The body runs before ']' is tested, so a ']' that comes first belongs to the set: "[]]" is
      // a set holding just ']'. An escaped character is stepped over together with its '%', so
      // "%]" does not close the set either.
      do
      {
        if (p == m_pPatternEnd)
          luaL_error(m_pState, "malformed pattern (missing ']')");
        if (*(p++) == kEscape && p < m_pPatternEnd)
          ++p;
      } while (*p != ']');
      return p + 1;
    default: return p;
    }
  }

  bool SingleMatch(const char* s, const char* p, const char* classEnd) const
  {
    // No item matches at the end of the text, not even '.'. This also ends the loops in MaxExpand
    // and MinExpand.
    if (s >= m_pSourceEnd)
      return false;
    const int c = static_cast<unsigned char>(*s);
    switch (*p)
    {
    case '.': return true;
    case kEscape: return MatchClass(c, static_cast<unsigned char>(p[1]));
    case '[': return MatchSet(c, p, classEnd - 1);
    default: return static_cast<unsigned char>(*p) == c;
    }
  }

  // Here `p` is at the two delimiters after "%b". For "()" on "(a(b)c)d" the depth goes 1, 2, 1,
  // 0, and the result is the position after the last ')', offset 7.
  const char* MatchBalance(const char* s, const char* p)
  {
    if (p >= m_pPatternEnd - 1)
      luaL_error(m_pState, "malformed pattern (missing arguments to '%%b')");
    if (s >= m_pSourceEnd || *s != *p)
      return nullptr;
    const char open = p[0];
    const char close = p[1];
    int depth = 1;
    const char* from = s;
    while (++s < m_pSourceEnd)
    {
      // The closing character is tested first, so that equal delimiters work: with "%b||" the
      // second '|' closes the pair instead of nesting deeper.
      if (*s == close)
      {
        if (--depth == 0)
        {
          Step(s - from);
          return s + 1;
        }
      }
      else if (*s == open)
        ++depth;
    }
    Step(s - from);
    return nullptr;
  }

  // Takes the longest run, then gives back one character at a time until the rest of the pattern
  // matches. "a*ab" on "aaab" first counts 3, fails to find "ab" at offset 3, and succeeds with 2
  // at offset 2. The count is signed so that the loop can end below zero.
  const char* MaxExpand(const char* s, const char* p, const char* classEnd)
  {
    ptrdiff_t count = 0;
    while (SingleMatch(s + count, p, classEnd))
      ++count;
    Step(count);
    for (; count >= 0; --count)
    {
      if (const char* end = Match(s + count, classEnd + 1))
        return end;
    }
    return nullptr;
  }

  // The shortest run first: the rest of the pattern is tried before each further character is
  // taken. Nothing is charged here because every try enters Match, which counts a step.
  const char* MinExpand(const char* s, const char* p, const char* classEnd)
  {
    for (;;)
    {
      if (const char* end = Match(s, classEnd + 1))
        return end;
      if (!SingleMatch(s, p, classEnd))
        return nullptr;
      ++s;
    }
  }

  // Records the capture and matches the rest of the pattern inside this call, so that a failure
  // can drop the capture again before the caller tries another way.
  const char* StartCapture(const char* s, const char* p, ptrdiff_t what)
  {
    if (m_iLevel >= kMaxCaptures)
      luaL_error(m_pState, "too many captures");
    m_aCaptures[m_iLevel].m_pStart = s;
    m_aCaptures[m_iLevel].m_iLength = what;
    ++m_iLevel;
    const char* end = Match(s, p);
    if (!end)
      --m_iLevel;
    return end;
  }

  const char* EndCapture(const char* s, const char* p)
  {
    // The innermost capture still open is the one to close. In "((a)b)" the first ')' finds entry
    // 1, and the second passes over it, now closed, to entry 0.
    int open = m_iLevel - 1;
    while (open >= 0 && m_aCaptures[open].m_iLength != kCaptureOpen)
      --open;
    if (open < 0)
      luaL_error(m_pState, "invalid pattern capture");
    m_aCaptures[open].m_iLength = s - m_aCaptures[open].m_pStart;
    const char* end = Match(s, p);
    // Reopened on failure, because an earlier repeat may try a shorter run and reach this ')'
    // again with another end.
    if (!end)
      m_aCaptures[open].m_iLength = kCaptureOpen;
    return end;
  }

  const char* MatchCapture(const char* s, int digit)
  {
    // "%1" is index 0. "%0" gives -1 and is refused, as is a capture that is still open, such as
    // the one in "(a%1)".
    const int index = digit - '1';
    if (index < 0 || index >= m_iLevel || m_aCaptures[index].m_iLength == kCaptureOpen)
      luaL_error(m_pState, "invalid capture index %%%d", index + 1);
    const size_t length = static_cast<size_t>(m_aCaptures[index].m_iLength);
    Step(static_cast<int64_t>(length / 64));
    if (static_cast<size_t>(m_pSourceEnd - s) >= length && memcmp(m_aCaptures[index].m_pStart, s, length) == 0)
      return s + length;
    return nullptr;
  }

  // Returns the end of the match or null. Simple items go round the loop with `continue` and use
  // no depth; captures, repeats and a tried '?' recurse. Leave the loop with `break`, not
  // `return`: the depth taken on entry is given back after it, and would otherwise run out over
  // many failed tries.
  const char* Match(const char* s, const char* p)
  {
    if (m_iDepth-- == 0)
      luaL_error(m_pState, "pattern too complex");
    for (;;)
    {
      Step();
      if (p == m_pPatternEnd)
        break;
      if (*p == '(')
      {
        s = p[1] == ')' ? StartCapture(s, p + 2, kCapturePosition) : StartCapture(s, p + 1, kCaptureOpen);
        break;
      }
      if (*p == ')')
      {
        s = EndCapture(s, p + 1);
        break;
      }
      // '$' is an anchor just as the pattern's last character; elsewhere it falls through and is
      // matched as itself.
      if (*p == '$' && p + 1 == m_pPatternEnd)
      {
        s = s == m_pSourceEnd ? s : nullptr;
        break;
      }
      if (*p == kEscape && p[1] == 'b')
      {
        s = MatchBalance(s, p + 2);
        if (!s)
          break;
        // Past '%', 'b' and the two delimiters.
        p += 4;
        continue;
      }
      if (*p == kEscape && p[1] == 'f')
      {
        p += 2;
        if (*p != '[')
          luaL_error(m_pState, "missing '[' after '%%f' in pattern");
        const char* next = ClassEnd(p);
        // The character before is read from the whole text, not from where the search began, so a
        // find with a start of 3 still sees the second character. The frontier itself consumes
        // nothing: `s` stays and the pattern moves on.
        const int previous = s == m_pSource ? 0 : static_cast<unsigned char>(s[-1]);
        // At the end the string's closing zero is the next character.
        const int current = s < m_pSourceEnd ? static_cast<unsigned char>(*s) : 0;
        if (!MatchSet(previous, p, next - 1) && MatchSet(current, p, next - 1))
        {
          p = next;
          continue;
        }
        s = nullptr;
        break;
      }
      if (*p == kEscape && isdigit(static_cast<unsigned char>(p[1])))
      {
        s = MatchCapture(s, static_cast<unsigned char>(p[1]));
        if (!s)
          break;
        p += 2;
        continue;
      }
      // A single class with its optional suffix.
      const char* classEnd = ClassEnd(p);
      const char suffix = classEnd < m_pPatternEnd ? *classEnd : 0;
      if (!SingleMatch(s, p, classEnd))
      {
        // These suffixes allow zero repeats, so the item is skipped and the match goes on at the
        // same place. '+' is not among them and fails.
        if (suffix == '*' || suffix == '?' || suffix == '-')
        {
          p = classEnd + 1;
          continue;
        }
        s = nullptr;
        break;
      }
      if (suffix == '?')
      {
        // Taking the character is tried first; if the rest then fails, the loop goes on from `s`
        // as if the item were absent.
        if (const char* end = Match(s + 1, classEnd + 1))
        {
          s = end;
          break;
        }
        p = classEnd + 1;
        continue;
      }
      if (suffix == '+')
      {
        // The first character is already matched, so the run counted from `s + 1` may be empty.
        s = MaxExpand(s + 1, p, classEnd);
        break;
      }
      if (suffix == '*')
      {
        s = MaxExpand(s, p, classEnd);
        break;
      }
      if (suffix == '-')
      {
        s = MinExpand(s, p, classEnd);
        break;
      }
      ++s;
      p = classEnd;
    }
    ++m_iDepth;
    return s;
  }

  int m_iLevel = 0;
  int m_iDepth = kMaxMatchDepth;
  int64_t m_iSteps = 0;
  CCapture m_aCaptures[kMaxCaptures];
};

// A start position as Lua reads one: negative counts from the end.
size_t RelativePosition(lua_Integer position, size_t length)
{
  // For a length of 5, -2 becomes 4 and -9, which lies before the text, becomes 0. The negation is
  // done unsigned so that the lowest integer does not overflow.
  if (position >= 0)
    return static_cast<size_t>(position);
  if (0u - static_cast<size_t>(position) > length)
    return 0;
  return length - (0u - static_cast<size_t>(position)) + 1;
}

// strpbrk stops at a zero byte, so the pattern is searched piece by piece: in "a", zero, "%d" the
// second piece holds the '%'.
bool HasNoSpecials(const char* pattern, size_t length)
{
  size_t at = 0;
  do
  {
    if (strpbrk(pattern + at, kSpecials))
      return false;
    at += strlen(pattern + at) + 1;
  } while (at <= length);
  return true;
}

// The plain search, each place tried charged by the bytes it compares.
const char* FindPlain(CMatcher& matcher, const char* text, size_t textLength, const char* part, size_t partLength)
{
  if (partLength == 0)
    return text;
  if (partLength > textLength)
    return nullptr;
  // The last place where the part still fits, itself included: offset 7 for a part of 3 in a text
  // of 10. Searching no further keeps memcmp inside the text.
  const char* const last = text + (textLength - partLength);
  for (const char* at = text; at <= last;)
  {
    const char* found = static_cast<const char*>(memchr(at, part[0], static_cast<size_t>(last - at) + 1));
    if (!found)
      return nullptr;
    matcher.Step(1 + static_cast<int64_t>(partLength / 64));
    if (memcmp(found + 1, part + 1, partLength - 1) == 0)
      return found;
    at = found + 1;
  }
  return nullptr;
}

// The shared body of find and match. Both report failure as one nil; find puts the first and last
// positions before any captures.
int FindOrMatch(lua_State* state, bool find)
{
  size_t textLength = 0;
  size_t patternLength = 0;
  const char* text = luaL_checklstring(state, 1, &textLength);
  const char* pattern = luaL_checklstring(state, 2, &patternLength);
  size_t start = RelativePosition(luaL_optinteger(state, 3, 1), textLength);
  // A start of 0 counts as 1. One past the end is still allowed, so that an empty pattern can
  // match there: find("abc", "", 4) gives 4 and 3.
  if (start < 1)
    start = 1;
  else if (start > textLength + 1)
  {
    lua_pushnil(state);
    return 1;
  }
  if (find && (lua_toboolean(state, 4) || HasNoSpecials(pattern, patternLength)))
  {
    CMatcher matcher(state, text, textLength, pattern, patternLength);
    const char* found = FindPlain(matcher, text + start - 1, textLength - start + 1, pattern, patternLength);
    matcher.Settle();
    if (found)
    {
      lua_pushinteger(state, found - text + 1);
      lua_pushinteger(state, static_cast<lua_Integer>(found - text + patternLength));
      return 2;
    }
    lua_pushnil(state);
    return 1;
  }
  // The '^' is removed before the matcher is built, with pointer and length changed together so
  // that their sum remains the pattern's end.
  const bool anchored = *pattern == '^';
  if (anchored)
  {
    ++pattern;
    --patternLength;
  }
  CMatcher matcher(state, text, textLength, pattern, patternLength);
  const char* at = text + start - 1;
  do
  {
    if (const char* end = matcher.MatchAt(at, pattern))
    {
      matcher.Settle();
      if (find)
      {
        // Positions count from 1 and the last is inclusive, so the end offset serves unchanged:
        // "l+" in "hello" spans offsets 2 to 4 and gives 3 and 4.
        lua_pushinteger(state, at - text + 1);
        lua_pushinteger(state, end - text);
        return matcher.PushCaptures(nullptr, nullptr) + 2;
      }
      // The end of the text is itself tried.
      return matcher.PushCaptures(at, end);
    }
  } while (at++ < matcher.m_pSourceEnd && !anchored);
  matcher.Settle();
  lua_pushnil(state);
  return 1;
}

int Find(lua_State* state) { return FindOrMatch(state, true); }
int MatchFirst(lua_State* state) { return FindOrMatch(state, false); }

// The iterator that gmatch returns. Its upvalues are the text, the pattern and the offset to go on
// from; returning no value ends the script's loop. A leading '^' is not removed here, so it
// matches as an ordinary character.
int NextMatch(lua_State* state)
{
  size_t textLength = 0;
  size_t patternLength = 0;
  const char* text = lua_tolstring(state, lua_upvalueindex(1), &textLength);
  const char* pattern = lua_tolstring(state, lua_upvalueindex(2), &patternLength);
  CMatcher matcher(state, text, textLength, pattern, patternLength);
  for (const char* at = text + static_cast<size_t>(lua_tointeger(state, lua_upvalueindex(3)));
       at <= matcher.m_pSourceEnd; ++at)
  {
    if (const char* end = matcher.MatchAt(at, pattern))
    {
      matcher.Settle();
      lua_Integer next = end - text;
      // An empty match moves on by one.
      if (end == at)
        ++next;
      lua_pushinteger(state, next);
      lua_replace(state, lua_upvalueindex(3));
      return matcher.PushCaptures(at, end);
    }
  }
  matcher.Settle();
  return 0;
}

int MatchAll(lua_State* state)
{
  luaL_checkstring(state, 1);
  luaL_checkstring(state, 2);
  // Drops further arguments so that the closure takes exactly the text, the pattern and the offset
  // 0 as its three upvalues. They also keep both strings alive between calls.
  lua_settop(state, 2);
  lua_pushinteger(state, 0);
  lua_pushcclosure(state, &NextMatch, 3);
  return 1;
}

// The replacement string with "%0".."%9" and "%%" read.
void AddReplacementText(CMatcher& matcher, luaL_Buffer& buffer, const char* start, const char* end)
{
  size_t length = 0;
  const char* replacement = lua_tolstring(matcher.m_pState, 3, &length);
  for (size_t i = 0; i < length; ++i)
  {
    if (replacement[i] != kEscape)
    {
      luaL_addchar(&buffer, replacement[i]);
      continue;
    }
    // A '%' at the very end makes this read the string's closing zero, which is neither a digit
    // nor '%' and so raises the error.
    ++i;
    if (!isdigit(static_cast<unsigned char>(replacement[i])))
    {
      if (replacement[i] != kEscape)
        luaL_error(matcher.m_pState, "invalid use of '%c' in replacement string", kEscape);
      luaL_addchar(&buffer, replacement[i]);
    }
    else if (replacement[i] == '0')
      luaL_addlstring(&buffer, start, static_cast<size_t>(end - start));
    else
    {
      matcher.PushCapture(replacement[i] - '1', start, end);
      luaL_addvalue(&buffer);
    }
  }
}

// Adds the replacement for one match to the buffer. A table is looked up by the first capture, or
// the whole match without captures; false or nil from a table or function keeps the matched text.
void AddReplacement(CMatcher& matcher, luaL_Buffer& buffer, const char* start, const char* end, int kind)
{
  lua_State* state = matcher.m_pState;
  if (kind == LUA_TFUNCTION)
  {
    lua_pushvalue(state, 3);
    const int count = matcher.PushCaptures(start, end);
    lua_call(state, count, 1);
  }
  else if (kind == LUA_TTABLE)
  {
    matcher.PushCapture(0, start, end);
    lua_gettable(state, 3);
  }
  else
  {
    AddReplacementText(matcher, buffer, start, end);
    return;
  }
  if (!lua_toboolean(state, -1))
  {
    lua_pop(state, 1);
    lua_pushlstring(state, start, static_cast<size_t>(end - start));
  }
  else if (!lua_isstring(state, -1))
    luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
  luaL_addvalue(&buffer);
}

int Substitute(lua_State* state)
{
  size_t textLength = 0;
  size_t patternLength = 0;
  const char* text = luaL_checklstring(state, 1, &textLength);
  const char* pattern = luaL_checklstring(state, 2, &patternLength);
  const int kind = lua_type(state, 3);
  // One match per position, the end included, is the most there can be, hence the default of the
  // length plus 1.
  const size_t most = static_cast<size_t>(luaL_optinteger(state, 4, static_cast<lua_Integer>(textLength + 1)));
  luaL_argcheck(state, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                "string/function/table expected");
  const bool anchored = *pattern == '^';
  if (anchored)
  {
    ++pattern;
    --patternLength;
  }
  // The buffer may keep its contents on the Lua stack, so whatever is pushed between additions
  // must be popped or added before the next one.
  luaL_Buffer buffer;
  luaL_buffinit(state, &buffer);
  CMatcher matcher(state, text, textLength, pattern, patternLength);
  const char* at = text;
  size_t count = 0;
  while (count < most)
  {
    const char* end = matcher.MatchAt(at, pattern);
    if (end)
    {
      ++count;
      // A replacement function runs script code: what was matched is charged first.
      matcher.Settle();
      AddReplacement(matcher, buffer, at, end, kind);
    }
    // After an empty match or none, one character is copied and the search moves on, which
    // guarantees progress. gsub("abc", "x*", "-") thus gives "-a-b-c-" and 4, the last match being
    // at the end.
    if (end && end > at)
      at = end;
    else if (at < matcher.m_pSourceEnd)
      luaL_addchar(&buffer, *at++);
    else
      break;
    if (anchored)
      break;
  }
  matcher.Settle();
  // Copies what was not visited, when the limit or the anchor ended the loop early.
  luaL_addlstring(&buffer, at, static_cast<size_t>(matcher.m_pSourceEnd - at));
  luaL_pushresult(&buffer);
  lua_pushinteger(state, static_cast<lua_Integer>(count));
  return 2;
}
} // namespace

// Expects the table to fill on top of the stack, and leaves it there with these four entries
// replaced.
void OpenLuaPatternFunctions(lua_State* state)
{
  const luaL_Reg functions[] = {
    {"find", &Find}, {"match", &MatchFirst}, {"gmatch", &MatchAll}, {"gsub", &Substitute}, {nullptr, nullptr}};
  luaL_setfuncs(state, functions, 0);
}
