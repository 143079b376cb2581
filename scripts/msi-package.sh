# The Windows Installer package of a release, from the folder that the
# archive is made of. Sourced by package.sh.

# One upgrade code for every version ever released: it is how Windows
# Installer knows that a newer package replaces an older one. Never change it.
msi_upgrade_code=CC2FBF60-C69C-4F1D-9F8B-17AF6FF26433

# msi_version VERSION: the three fields that Windows Installer compares. It
# ignores a fourth, so two releases that differ only there would be installed
# side by side; such a version is refused.
msi_version() {
  local IFS=.
  # shellcheck disable=SC2206
  local fields=($1)
  if [ "${#fields[@]}" -eq 4 ] && [ "${fields[3]}" != 0 ]; then
    echo "package: version $1: Windows Installer compares only the first three fields; change one of those" >&2
    return 1
  fi
  echo "${fields[0]}.${fields[1]}.${fields[2]:-0}"
}

# derived_uuid TEXT: a name-based UUID under the upgrade code, the same for the same text.
derived_uuid() {
  "$msi_python" -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' \
    "$msi_upgrade_code" "$1"
}

# msi_product_code VERSION: one product code per version.
msi_product_code() { derived_uuid "product $1"; }

# build_msi FOLDER VERSION COMMIT EPOCH HOMEPAGE OUTPUT: FOLDER's programs and
# documents as OUTPUT. The same inputs give the same bytes.
build_msi() {
  local folder=$1 version=$2 commit=$3 epoch=$4 homepage=$5 output=$6
  local short product package work
  short=$(msi_version "$version") || return 1
  product=$(msi_product_code "$version")
  # The package code names these bytes: the version, the commit and every file packaged.
  package=$(derived_uuid "package $version $commit $(cd "$folder" && sha256sum -- * | tr '\n' ' ')")
  work=$(mktemp -d)
  # wixl takes sources relative to the current folder.
  (cd "$folder" && wixl -a x86 -D Version="$short" -D UpgradeCode="$msi_upgrade_code" -D ProductCode="$product" \
    -D SourceDir=. -D HomePage="$homepage" -o "$work/package.msi" "$root/packaging/product.wxs" 2>"$work/wixl.log") ||
    { cat "$work/wixl.log" >&2; rm -rf "$work"; return 1; }
  # wixl writes every registry string as REG_SZ; the event source's message
  # file is REG_EXPAND_SZ, as the check itself registers it.
  msiinfo export "$work/package.msi" Registry > "$work/Registry.idt"
  sed -i 's/\t##%\[#TamrelCheck\.exe\]\t/\t#%[#TamrelCheck.exe]\t/' "$work/Registry.idt"
  # wixl ignores Advertise="no" and makes the feature the shortcut's target:
  # an advertised shortcut has Windows Installer check the feature at each
  # start and repair it, asking for the package. The program itself is the target.
  msiinfo export "$work/package.msi" Shortcut > "$work/Shortcut.idt"
  awk -F'\t' -v OFS='\t' 'NR > 3 && $1 == "WindowToolShortcut" { $5 = "[#TamrelDetectTool.exe]" } 1' \
    "$work/Shortcut.idt" > "$work/Shortcut.new" && mv "$work/Shortcut.new" "$work/Shortcut.idt"
  (cd "$work" && msibuild package.msi -i Registry.idt && msibuild package.msi -i Shortcut.idt)
  "$msi_python" "$root/tools/set-msi-summary.py" "$work/package.msi" "$package" "$epoch"
  mv "$work/package.msi" "$output"
  rm -rf "$work"
}

# The Debian python that has olefile, whatever python3 comes first on the PATH.
msi_python=python3
[ -x /usr/bin/python3 ] && msi_python=/usr/bin/python3
