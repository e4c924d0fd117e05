#!/usr/bin/env bash
# Checks layout (clang-format) and names (clang-tidy, naming rule only) of the folders listed below.
# Usage: scripts/check-style.sh [build-dir]   (default build-test; it needs compile_commands.json,
# which CMake writes on configure). PV_STYLE_JOBS sets the parallel clang-tidy runs (default: nproc).
# Exits non-zero when a file breaks either rule. Fix layout with: clang-format -i FILE...
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-test}"
jobs="${PV_STYLE_JOBS:-$(nproc)}"

# Folders that already follow both rules; add a folder once it does.
FOLDERS=(rtl gfx engine effects script app resources bench tests)

cd "$here"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-style: $build/compile_commands.json is missing; configure the build first" >&2
  exit 2
fi
mapfile -t files < <(git ls-files -- "${FOLDERS[@]}" | grep -E '\.(cpp|h)$')
mapfile -t units < <(printf '%s\n' "${files[@]}" | grep -E '\.cpp$')

layout_log="$(mktemp)"; naming_log="$(mktemp)"
trap 'rm -f "$layout_log" "$naming_log"' EXIT

printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 16 clang-format --dry-run -Werror >"$layout_log" 2>&1
layout_bad=$(grep -oE '^[^:]+\.(cpp|h):[0-9]+:[0-9]+: error' "$layout_log" | cut -d: -f1 | sort -u)

# Headers are checked through the units that include them, only inside the listed folders.
header_filter="^$here/($(IFS='|'; echo "${FOLDERS[*]}"))/"
# Units with the same flags share a precompiled header of the library headers (see tidy-units.py).
python3 "$here/scripts/tidy-units.py" "$build" "$jobs" "$header_filter" "${units[@]}" >"$naming_log" 2>/dev/null
naming=$(grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error): ' "$naming_log" | sed "s|^$here/||" | sort -u)

# Old-style names the naming rule lets through: a T, F or V prefix on a type, field or variable (TForm,
# FField, VCount) and numbered widget and handler names (Button1, Edit2Change, Image1MouseDown), in code
# and in the labels event handlers are guarded under (runGuarded("...") or any other *guarded("...")
# helper); comments and other strings are left out.
widgets='Button|Btn|BitBtn|SpeedButton|Edit|SpinEdit|Memo|RichEdit|Image|Label|Panel|Form|CheckBox|ComboBox'
widgets+='|ListBox|ScrollBar|ScrollBox|TrackBar|Timer|Shape|PaintBox|Bevel|GroupBox|RadioButton|RadioGroup'
widgets+='|Splitter|StatusBar|ToolBar|PageControl|TabSheet|MainMenu|PopupMenu|MenuItem|Menu|OpenDialog'
widgets+='|SaveDialog|ColorDialog|FontDialog|PrintDialog|Dialog|UpDown|ProgressBar|StringGrid|DrawGrid'
widgets+='|ImageList|Slider|SpinBox|List|Grid'
old_names=$(printf '%s\n' "${files[@]}" | WIDGETS="$widgets" perl -ne '
  BEGIN {
    my $w = $ENV{WIDGETS};
    (my $lower = $w) =~ s/(^|\|)([A-Z])/$1\l$2/g;
    # A widget word (either first letter), one digit, then nothing or a capitalised event: Image1MouseDown.
    $numbered = qr/\b(?:[a-z][A-Za-z]*)?(?:$w|$lower)[1-9](?![0-9])(?:[A-Z][A-Za-z]*)?\b/;
    $prefixed = qr/\b[TFV][A-Z][a-z][A-Za-z0-9_]*\b/;
  }
  chomp(my $file = $_);
  open(my $in, "<", $file) or next;
  while (my $line = <$in>) {
    # Names in code, and the labels a guarded handler is reported by; other strings are data.
    my @labels = $line =~ /\b\w*[Gg]uarded\(\s*"([^"]*)"/g;
    $line =~ s/"(?:[^"\\]|\\.)*"/""/g;
    $line =~ s{//.*}{};
    my %seen;
    for my $name (join(" ", $line, @labels) =~ /($numbered|$prefixed)/g) {
      print "$file:$.: $name\n" unless $seen{$name}++;
    }
  }
  close($in);
')

status=0
if [ -n "$old_names" ]; then
  status=1
  echo "Old-style names (T/F/V prefixes, numbered widgets or handlers) ($(echo "$old_names" | wc -l)):"
  echo "$old_names" | sed 's/^/  /'
fi
if [ -n "$layout_bad" ]; then
  status=1
  echo "Layout differs from .clang-format in $(echo "$layout_bad" | wc -l) file(s):"
  echo "$layout_bad" | sed 's/^/  /'
  echo "  fix with: clang-format -i <file>..."
fi
if [ -n "$naming" ]; then
  status=1
  echo "Names that break the naming rule ($(echo "$naming" | wc -l)):"
  echo "$naming" | sed -E 's/ \[readability-identifier-naming[^]]*\]//; s/^/  /'
fi
if [ "$status" -eq 0 ]; then
  echo "check-style: ${#files[@]} files in ${FOLDERS[*]} follow the layout and naming rules"
fi
exit "$status"
