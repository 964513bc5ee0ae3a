<?php
// Every path of the built-in server runs the page named by KELVO_BENCH_PAGE (upload.php
// or noop.php), so the same request line serves both.
require __DIR__ . '/' . (getenv('KELVO_BENCH_PAGE') ?: 'upload.php');
