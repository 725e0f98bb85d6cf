// The run's outcome: one record per product installation started, holding the product's
// name, its folder and, when it was not installed, the message that stopped it. Start-up
// reads it for the exit status, the closing summary line, the message that replaces the
// Finished dialog when no product was installed and the one before it when some were not.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/exit_status.h"
#include "setup/setup.h"

namespace {

constexpr char kSilentStop[] = "it stopped without a message";

// The record of the installation now running, or nullptr between installations.
ProductOutcome* OutcomeCurrent(void) {
  return Outcome.running && Outcome.count > 0 ? &Outcome.products[Outcome.count - 1] : nullptr;
}

// A message as it reads on one line: line breaks become blanks.
void OutcomeFlatten(char* text) {
  for (char* p = text; *p; ++p)
    if (*p == '\n' || *p == '\r') *p = ' ';
}

// Appends text to a growing heap string; false when memory ran out.
bool OutcomeAppend(char** line, size_t* length, const char* text) {
  size_t add = strlen(text);
  char* grown = static_cast<char*>(realloc(*line, *length + add + 1));
  if (grown == nullptr) return false;
  memcpy(grown + *length, text, add + 1);
  *line = grown;
  *length += add;
  return true;
}

}  // namespace

void OutcomeInstallBegin(void) {
  free(Outcome.products);
  Outcome.products = nullptr;
  Outcome.count = Outcome.capacity = Outcome.running = 0;
  Outcome.installFolderReported = 0;
  Outcome.defaultPending = 1;
}

void OutcomeProductBegin(void) {
  Outcome.running = 0;
  if (Outcome.count == Outcome.capacity) {
    int32_t capacity = Outcome.capacity == 0 ? 8 : Outcome.capacity * 2;
    auto* grown = static_cast<ProductOutcome*>(realloc(Outcome.products, capacity * sizeof(ProductOutcome)));
    if (grown == nullptr) return;  // this product goes unrecorded; the run goes on
    Outcome.products = grown;
    Outcome.capacity = capacity;
  }
  ProductOutcome* product = &Outcome.products[Outcome.count++];
  memset(product, 0, sizeof *product);
  // The name is the rest of the header line at the cursor, read as the driver will read it.
  const uint32_t cursor = Script.cursor;
  ReadRestOfLine(product->name, kNameSize);
  Script.cursor = cursor;
  Install.productFolder[0] = 0;  // set again by the F line; empty until then
  Outcome.running = 1;
}

void OutcomeNoteReason(const char* text) {
  ProductOutcome* product = OutcomeCurrent();
  if (product == nullptr) return;
  snprintf(product->reason, kMessageSize, "%s", text);
  OutcomeFlatten(product->reason);
}

void OutcomeNoteMessage(const char* text, UINT type, int answer) {
  if ((type & MB_TYPEMASK) == MB_OK) {
    OutcomeNoteReason(text);
    return;
  }
  const char* word = answer == IDYES ? "yes" : answer == IDNO ? "no" : answer == IDOK ? "ok" : "cancel";
  char asked[kMessageSize];
  snprintf(asked, sizeof asked, "%s (answered %s)", text, word);
  OutcomeNoteReason(asked);
}

void OutcomeProductEnd(int installed) {
  ProductOutcome* product = OutcomeCurrent();
  Outcome.running = 0;
  if (product == nullptr) return;
  product->installed = installed ? 1 : 0;
  snprintf(product->folder, kPathSize, "%s", Install.productFolder);
  if (installed) product->reason[0] = 0;
  else if (product->reason[0] == 0) snprintf(product->reason, kMessageSize, "%s", kSilentStop);
}

int32_t OutcomeInstalledCount(void) {
  int32_t n = 0;
  for (int32_t i = 0; i < Outcome.count; ++i) n += Outcome.products[i].installed;
  return n;
}

const char* OutcomeFirstReason(void) {
  for (int32_t i = 0; i < Outcome.count; ++i)
    if (!Outcome.products[i].installed) return Outcome.products[i].reason;
  return kSilentStop;
}

char* OutcomeReport(void) {
  char* text = nullptr;
  size_t length = 0;
  char piece[kPathSize + kNameSize + kMessageSize + 16];
  bool ok = OutcomeAppend(&text, &length, "Some of the chosen products were not installed.\n\nInstalled:");
  for (int32_t i = 0; ok && i < Outcome.count; ++i) {
    const ProductOutcome& p = Outcome.products[i];
    if (!p.installed) continue;
    snprintf(piece, sizeof piece, "\n%s in %s", p.name, p.folder);
    ok = OutcomeAppend(&text, &length, piece);
  }
  if (ok) ok = OutcomeAppend(&text, &length, "\n\nNot installed:");
  for (int32_t i = 0; ok && i < Outcome.count; ++i) {
    const ProductOutcome& p = Outcome.products[i];
    if (p.installed) continue;
    snprintf(piece, sizeof piece, "\n%s: %s", p.name, p.reason);
    ok = OutcomeAppend(&text, &length, piece);
  }
  if (ok) return text;
  free(text);
  return nullptr;
}

void OutcomeSummary(void) {
  char* line = nullptr;
  size_t length = 0;
  char piece[kPathSize + kNameSize + kMessageSize + 16];
  bool ok = OutcomeAppend(&line, &length, "setup: installed");
  int32_t installed = 0;
  for (int32_t i = 0; ok && i < Outcome.count; ++i) {
    const ProductOutcome& p = Outcome.products[i];
    if (!p.installed) continue;
    snprintf(piece, sizeof piece, "%s %s (%s)", installed++ ? "," : "", p.name, p.folder);
    ok = OutcomeAppend(&line, &length, piece);
  }
  if (ok && installed == 0) ok = OutcomeAppend(&line, &length, " nothing");
  if (ok && Outcome.count == 0) ok = OutcomeAppend(&line, &length, "; no product was chosen");
  int32_t failed = 0;
  for (int32_t i = 0; ok && i < Outcome.count; ++i) {
    const ProductOutcome& p = Outcome.products[i];
    if (p.installed) continue;
    snprintf(piece, sizeof piece, "%s %s (%s)", failed++ ? "," : "; not installed:", p.name, p.reason);
    ok = OutcomeAppend(&line, &length, piece);
  }
  if (ok) ok = OutcomeAppend(&line, &length, ".");
  if (ok) OutputDebugStringA(line);
  free(line);
}
