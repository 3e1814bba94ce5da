#!/usr/bin/env bash
# record-outputs.sh SRC OUT: runs a fixed set of invocations of the build in
# SRC/build/default (orvane-cli, its batch and fit modes, the Python package)
# and of the web module in SRC/build/wasm, writing each output to OUT/<name>.out
# and its stderr and exit code to OUT/<name>.err. Two runs compared with
# `diff -r` show what a change does to every output (a refactor: nothing).
set -u
src=$1; out=$2; mkdir -p "$out"
cli=$src/build/default/src/cli/orvane-cli
run() { local name=$1; shift; "$@" >"$out/$name.out" 2>"$out/$name.err"; echo "rc=$?" >>"$out/$name.err"; }
export LC_ALL=C.UTF-8
run sum $cli
run sum_exact $cli --exact
run csv $cli --format=csv
run csv_exact $cli --format=csv --exact
run json $cli --format=json
run json_exact $cli --format=json --exact
run trace $cli --trace
run stats_full $cli --S 100 --Jo 1e-12 --Jph 0.035 --Rs 0.005 --Rsh 1000 --n 1.2 --T 298 --exact
run bad_jo $cli --Jo abc
run bad_jo_json $cli --Jo abc --format=json
run bad_t_json $cli --T '' --format=json --exact
run comma $cli --decimal-separator=, --S 0,5 --Jo 1e-13 --Jph 0,01 --Rs 10 --Rsh 50000 --n 1 --T 300 --exact
run comma_bad $cli --decimal-separator=,
run sep_bad $cli --decimal-separator=ab
run sep_bad2 $cli --decimal-separator=1
run curve $cli --curve=-0.2:0.7:50
run curve_json $cli --curve=-0.2:0.7:11 --format=json
run curve_bad $cli --curve=0.7:-0.2:11
run zerodiv $cli --S 0
run fault $cli --Rsh 0 --exact --format=json
run help $cli --help
run fit_help $cli fit --help
printf 'id,S,Jo,Jph,Rs,Rsh,n,T\na,0.5,1e-13,0.01,10,50000,1,300\nb,100,1e-12,0.035,0.005,1000,1.2,298\nc,x,1e-12,0.035,0.005,1000,1.2,298\nd,1,1,1\ne,0.5,1e-13,0.01,10,0,1,300\n' >"$out/cells.csv"
run batch $cli --batch "$out/cells.csv" --jobs 1
run batch_sweep $cli --batch "$out/cells.csv" --sweep --jobs 1
run batch_json $cli --batch "$out/cells.csv" --format=json --jobs 1
run batch_json_sweep $cli --batch "$out/cells.csv" --format=json --sweep --jobs 1
$cli --curve=-0.2:0.7:50 >"$out/curve50.csv"
run fit $cli fit "$out/curve50.csv"
run fit_csv $cli fit "$out/curve50.csv" --format=csv
run fit_json $cli fit "$out/curve50.csv" --format=json
run fit_held $cli fit "$out/curve50.csv" --Rs 10 --format=json
run fit_held_sum $cli fit "$out/curve50.csv" --Rs 10 --S 0.5 --T 300
run fit_flip $cli fit "$out/curve50.csv" --flip-sign
run fit_bad_s $cli fit "$out/curve50.csv" --S abc
run fit_comma $cli fit "$out/curve50.csv" --decimal-separator=, --S 0,5
run fit_missing $cli fit /nonexistent.csv
# Python
PYTHONPATH=$src/build/default/python /usr/bin/python3 - >"$out/python.out" 2>&1 <<'PY'
import numpy as np, orvane, json
print(orvane.KEY_POINTS); print(orvane.INPUT_NAMES); print(orvane.FIT_NAMES)
print([n for n in dir(orvane) if not n.startswith('_')])
k = orvane.key_points(100, 1e-12, 0.035, np.linspace(0, 0.05, 4), 1000, 1.2, 298)
for key in k: print(key, repr(k[key].tolist()))
V = np.linspace(-0.2, 0.8, 11)
print(orvane.current(0.5, 1e-13, 0.01, 10, 50000, 1, 300, V).tolist())
print(repr(orvane.voltage(0.5, 1e-13, 0.01, 10, 50000, 1, 300, 0.0)))
print(orvane.singlediode(photocurrent=6.0, saturation_current=1e-9, resistance_series=0.3, resistance_shunt=500.0, nNsVth=1.6))
r = orvane.sweep(S="0.5", Rs=2.5); print(r["V"].tolist()[:5], r["I"].tolist()[:5]); print({k: v for k, v in r.items() if k not in ("V", "I")})
r = orvane.sweep(); print({k: v for k, v in r.items() if k not in ("V", "I")})
print(repr(orvane.parse("9.82e-6")))
for call in (lambda: orvane.parse("abc"), lambda: orvane.sweep(S="0"), lambda: orvane.key_points(1, 1, 1, -1, 1, 1, 1),
             lambda: orvane.sweep(Jo="x"), lambda: orvane.parse("1,5", decimal_separator="ab")):
    try: call()
    except Exception as e: print(type(e).__name__, getattr(e, "kind", None), e)
V = np.linspace(-0.2, 0.7, 50); I = orvane.current(0.5, 1e-13, 0.01, 10, 50000, 1, 300, V)
f = orvane.fit(V, I, S=0.5, T=300); print({k: (v.tolist() if hasattr(v, "tolist") else v) for k, v in f.items()})
f = orvane.fit(V, I, S=0.5, T=300, Rs=10); print({k: (v.tolist() if hasattr(v, "tolist") else v) for k, v in f.items()})
try: orvane.fit(V[:3], I[:3])
except Exception as e: print(type(e).__name__, e.kind, e)
help(orvane)
PY
# wasm module
if [ -f "$src/build/wasm/web/orvane.js" ]; then
  (cd "$src/build/wasm/web" && node - >"$out/wasm.out" 2>&1 <<'JS'
const createOrvane = require('./orvane.js');
createOrvane().then((o) => {
  const show = (x) => console.log(JSON.stringify(x));
  show(o.cellInputs());
  const t = ['0.5', '1e-13', '0.01', '10', '50000', '1', '300'];
  show(o.parseInputs(t, '.')); show(o.parseInputs(t, ',')); show(o.parseInput('abc', '.'));
  show(o.formatResult(0.123456789, ',')); show(o.formatResult(1e300, '.'));
  const v = o.parseInputs(t, '.').values;
  show(o.exactKeyPoints(v)); show(o.exactCurve(v, -0.2, 0.7, 11)); show(o.exactCurve(v, 0, 1, 1));
  console.log(o.sweepTrace(t, '.').slice(0, 2000));
  for (const k of Object.keys(o).filter((k) => typeof o[k] === 'function' && /^[a-z]/.test(k)).sort()) console.log(k);
});
JS
  )
fi
