/*
 * Shares a few spare keycodes among the characters of a value, rebinding them as typing goes on.
 * Open settles the slots, Begin records when each character is needed again, and Take is then
 * called for each index in order, with Flush sending what has gathered. A slot is rebound only
 * after quiet_ has passed since its last send, so that late readers still find the old character;
 * the choice of slot aims to make such rebinding rare.
 */
#include "typer/key_lending.h"

#include <algorithm>
#include <unordered_map>

namespace velotrand::typer {

namespace {

// How long to wait from `now` until `since` lies `quiet` in the past: never longer than
// `quiet`, so that a clock set back makes no endless wait.
std::chrono::milliseconds remaining(base::TimePoint since, base::TimePoint now, std::chrono::milliseconds quiet) {
  // With a quiet time of 50 ms, a send 20 ms ago leaves 30, one 80 ms ago leaves 0, and one that
  // seems to lie in the future leaves 50.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(since + quiet - now);
  return std::clamp(left, std::chrono::milliseconds::zero(), quiet);
}

}  // namespace

void KeyLending::Open(std::span<const Keycode> empty, const std::function<bool(Keycode, Keysym)>& holds,
                      std::size_t limit) {
  std::vector<slot> pool;
  for (const slot& s : slots_) {
    if (s.keysym != kNoKeysym && holds(s.code, s.keysym)) pool.push_back(s);
  }
  for (const Keycode code : empty) {
    // The limit holds back empty keycodes only; slots that still hold their character stay even
    // above it.
    if (limit != 0 && pool.size() >= limit) break;
    if (std::ranges::find(pool, code, &slot::code) != pool.end()) continue;
    slot fresh{.code = code};
    // A keycode emptied a moment ago keeps its send time, so its next binding still waits.
    if (const auto old = std::ranges::find(slots_, code, &slot::code); old != slots_.end()) fresh.sentAt = old->sentAt;
    pool.push_back(fresh);
  }
  slots_ = std::move(pool);
}

bool KeyLending::Lent(Keycode code) const {
  const auto found = std::ranges::find(slots_, code, &slot::code);
  return found != slots_.end() && found->keysym != kNoKeysym;
}

void KeyLending::Begin(std::span<const Keysym> characters) {
  characters_.assign(characters.begin(), characters.end());
  nextUse_.assign(characters_.size(), kNever);
  std::unordered_map<Keysym, std::size_t> later;
  // Walks backwards so that `later` holds the nearest following use. For a, b, a the first a gets
  // 2, the others kNever, and `later` ends with the first use of each character.
  for (std::size_t i = characters_.size(); i-- > 0;) {
    const auto [at, fresh] = later.try_emplace(characters_[i], i);
    if (!fresh) {
      nextUse_[i] = at->second;
      at->second = i;
    }
  }
  for (slot& s : slots_) {
    const auto first = later.find(s.keysym);
    s.nextNeed = first != later.end() ? first->second : kNever;
  }
}

std::expected<Keycode, base::Error> KeyLending::Take(std::size_t i, SpareKeyboard& keyboard) {
  // An index outside the characters given to Begin throws std::out_of_range.
  const Keysym keysym = characters_.at(i);
  const auto found = std::ranges::find(slots_, keysym, &slot::keysym);
  slot* held = found != slots_.end() ? &*found : nullptr;
  if (!held) {
    if (slots_.empty())
      return std::unexpected(base::Error("No quedan teclas libres en la pantalla para escribir el valor."));
    held = &evictable();
    // Must precede Bind: events already sent for this keycode may still be waiting to be
    // translated. On failure the slot keeps its old character.
    if (auto quiet = waitUntilQuiet(*held, keyboard); !quiet) return std::unexpected(quiet.error());
    keyboard.Bind(held->code, keysym);
    held->keysym = keysym;
  }
  held->nextNeed = nextUse_[i];
  held->unsent = true;
  return held->code;
}

std::expected<void, base::Error> KeyLending::Flush(SpareKeyboard& keyboard) {
  auto flushed = keyboard.Flush();
  // Read after the flush, so the quiet time starts once the keys have gone out. Slots are stamped
  // even if the flush failed.
  const base::TimePoint now = clock_.Now();
  for (slot& s : slots_) {
    if (s.unsent) s.sentAt = now;
    s.unsent = false;
  }
  return flushed;
}

void KeyLending::RestoreAll(SpareKeyboard& keyboard) {
  (void)Flush(keyboard);
  // One sleep counted from the latest send covers all the slots that hold a character.
  base::TimePoint latest{};
  for (const slot& s : slots_) {
    if (s.keysym != kNoKeysym) latest = std::max(latest, s.sentAt);
  }
  if (const auto wait = remaining(latest, clock_.Now(), quiet_); wait > wait.zero()) keyboard.Sleep(wait);
  for (slot& s : slots_) {
    if (s.keysym != kNoKeysym) keyboard.Bind(s.code, kNoKeysym);
    s.keysym = kNoKeysym;
  }
  (void)keyboard.Flush();
}

// An empty keycode if there is one (the longest quiet first), else the one whose character
// the value needs latest or never, the longest quiet first.
KeyLending::slot& KeyLending::evictable() {
  // The smallest tuple wins. Empty slots come first; then a character needed at 9 goes before one
  // needed at 4, since kNever - 9 is smaller. On a tie, a slot already sent avoids a flush, and
  // the oldest send has the least left to wait.
  const auto rank = [](const slot& s) {
    const bool empty = s.keysym == kNoKeysym;
    const auto need = empty ? kNever : s.nextNeed;
    return std::tuple(!empty, kNever - need, s.unsent, s.sentAt);
  };
  // Needs at least one slot, which Take checks first.
  return *std::ranges::min_element(slots_, {}, rank);
}

std::expected<void, base::Error> KeyLending::waitUntilQuiet(const slot& s, SpareKeyboard& keyboard) {
  // The slot's sentAt is still that of an earlier send; flushing sets it, and the wait below
  // counts from there.
  if (s.unsent) {
    if (auto flushed = Flush(keyboard); !flushed) return flushed;
  }
  if (const auto wait = remaining(s.sentAt, clock_.Now(), quiet_); wait > wait.zero()) keyboard.Sleep(wait);
  return {};
}

}  // namespace velotrand::typer
