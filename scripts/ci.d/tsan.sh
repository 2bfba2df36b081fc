#!/usr/bin/env bash
# CI step: the threaded tests built and run under ThreadSanitizer, one folder of tests a line
# below. The core and the archive classes build without the GUI in build/tsan-core, the rest with
# it in build/tsan. tsan.supp may silence reports inside Qt's own libraries, which are not built
# with the sanitizer; a report about our code fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

supp=$PWD/scripts/sanitizers/tsan.supp
export QT_QPA_PLATFORM=offscreen
configured=()

# tsan_tests GUI FOLDER [ctest arguments...]: builds every target of FOLDER (and of the folders
# below it: Ninja's FOLDER/all) with the GUI ON or OFF, and runs the tests of FOLDER below the
# build folder, so that a test program added to the folder is built and listed with no list here
# to keep in step. TSAN_EXTRA adds options.
tsan_tests() {
  local gui=$1 folder=$2
  shift 2
  local dir=build/tsan
  [ "$gui" = ON ] || dir=build/tsan-core
  if [[ " ${configured[*]} " != *" $dir "* ]]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLEMO_TESTS=ON \
      -DORLEMO_GUI="$gui" -DORLEMO_WERROR=ON -DORLEMO_SANITIZE=thread >/dev/null
    configured+=("$dir")
  fi
  cmake --build "$dir" --target "$folder/all"
  echo "-- $folder"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp${TSAN_EXTRA:+:$TSAN_EXTRA}" \
    ctest --test-dir "$dir/$folder" --output-on-failure -j "$(nproc)" "$@"
}

# The current directory, the share table and files from several threads.
tsan_tests OFF tests/platform/core
# The writer's pool of workers fed, drained and stopped mid-entry, and smaller than asked; the
# reader's inflate thread fed, drained and stopped early, or refused; the reader's block pool
# reading, handing out, failing a block and stopped mid-entry.
tsan_tests OFF tests/archive \
  -R '^(ZipWriterParallel|ZipReader[A-Za-z]*|ZipRoundTrip|ParallelDeflateThreads|ZipInflatePipe|ThreadLimitArchive|ZipBlockIndexTest)\.'
# Sends and posts across threads, waits that serve sends, modal parts asked from workers.
tsan_tests ON tests/platform/ui \
  -R '^(ThreadTest|MessagingTest|DialogTest|MsgBoxTest|FileDialogTest)\.|^Keys/'
# Rows inserted and the progress bar driven from a worker thread; the shell's icon lookups.
# The run on an accessibility bus is left out: on Xvfb it goes through Qt's xcb plugin and
# libdbus, whose own locks the sanitizer cannot see.
tsan_tests ON tests/platform/ui/controls -E accessibility_bus
tsan_tests ON tests/platform/shell
# Listing restarts from several threads, the dialog's end during a listing.
TSAN_EXTRA=history_size=4 tsan_tests ON tests/browser
# Several jobs at once, the dialog's end during a job, the progress bar's owner. The 100 MiB
# round trip and the files of several GiB (label "large") are left to the plain runs, where they
# take seconds instead of minutes.
tsan_tests ON tests/commands -LE large -E HundredMiB
