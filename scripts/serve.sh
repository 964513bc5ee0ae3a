#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts `kelvo serve` on its embedded
# default (./var/uploads and ./var/kelvo.db, listening on 127.0.0.1:8080).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The command and the server library; the tests and benchmarks are not needed here.
bash scripts/build.sh release kelvo_tool kelvo
exec build/release/kelvo serve "$@"
