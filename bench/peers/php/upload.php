<?php
// The page of an upload in PHP: PHP has parsed the body into $_POST and $_FILES before
// the script runs; the script moves every uploaded file to a name of its own in the
// directory named by KELVO_BENCH_STORE and answers what it received.
$dir = getenv('KELVO_BENCH_STORE');
$fields = 0;
$field_bytes = 0;
array_walk_recursive($_POST, function ($v) use (&$fields, &$field_bytes) {
    $fields++;
    $field_bytes += strlen($v);
});
$files = 0;
$file_bytes = 0;
$serial = getmypid() . '-' . hrtime(true);
foreach ($_FILES as $file) {
    foreach ((array)$file['tmp_name'] as $i => $tmp) {
        $error = is_array($file['error']) ? $file['error'][$i] : $file['error'];
        if ($error !== UPLOAD_ERR_OK) {
            http_response_code(500);
            echo "upload error $error\n";
            exit;
        }
        $name = basename(is_array($file['name']) ? $file['name'][$i] : $file['name']);
        if (!move_uploaded_file($tmp, "$dir/php-$serial-$files-$name")) {
            http_response_code(500);
            echo "cannot store $name\n";
            exit;
        }
        $files++;
        $file_bytes += is_array($file['size']) ? $file['size'][$i] : $file['size'];
    }
}
echo "fields=$fields files=$files field_bytes=$field_bytes file_bytes=$file_bytes\n";
