#!/usr/bin/env bash
# The main job: installs what is missing of what it needs (no test packages: those come with
# scripts/test.sh), builds the command without the tests and benchmarks, and starts
# `kelvo serve` on its embedded default (./var/uploads and ./var/kelvo.db, listening on
# 127.0.0.1:8080). The page settings stay the operator's (no --open-settings).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The command and the server library; the tests and benchmarks are not needed here.
KELVO_TESTS=OFF KELVO_BENCH=OFF bash scripts/build.sh release kelvo_tool kelvo
exec build/release/kelvo serve "$@"
