#!/usr/bin/env python3
"""Writes the client classes of talvoclient.jar that only forward to the service: one per client class
of talvo/jni/talvoapi.def (the root TalvoApi and the event classes are written by hand). Each method sends
its name and arguments over the session and converts the answer; the signatures are the table's.
Run from talvo/java: python3 tools/stubs.py (the test TalvoJava.JarsMatchTheTable checks the result)."""
import re, os

HERE = os.path.dirname(os.path.abspath(__file__))
DEF = os.path.join(HERE, '..', '..', 'jni', 'talvoapi.def')
SKIP = {'com/vorntechnology/talvo/remote/ServerLogEvent', 'com/vorntechnology/talvo/remote/ServerNotifyEvent',
        'com/vorntechnology/talvo/remote/ServerModifyEvent'}

def jtype(sig, i):
    c = sig[i]
    prim = {'V': 'void', 'Z': 'boolean', 'I': 'int', 'J': 'long', 'D': 'double', 'C': 'char', 'B': 'byte'}
    if c in prim: return prim[c], i + 1
    if c == '[':
        t, j = jtype(sig, i + 1)
        return t + '[]', j
    end = sig.index(';', i)
    return sig[i + 1:end].replace('/', '.'), end + 1

BOX = {'boolean': 'Boolean', 'int': 'Integer', 'long': 'Long', 'double': 'Double', 'char': 'Character'}

classes = {}
order = []
cur = None
for line in open(DEF):
    m = re.match(r'TALVO_CLASS\((\w+), "([^"]+)"\)', line)
    if m:
        cur = m.group(2); classes[cur] = []; order.append(cur); continue
    m = re.match(r'TALVO_OP\d\((\w+), (\w+), \w+, [^,]+(?:\([^)]*\))?,.*"(\w+)", "([^"]+)"\)$', line.strip())
    if m and cur and m.group(1) != 'CTalvo':
        classes[cur].append((m.group(3), m.group(4)))

special = {
    ('com/vorntechnology/talvo/jniclient/api/DatabaseStorageApi', 'addListener'): '        session.setHandler(a0);\n',
    ('com/vorntechnology/talvo/jniclient/api/DatabaseStorageApi', 'removeListener'): '        session.setHandler(0);\n',
    ('com/vorntechnology/talvo/jniclient/api/DatabaseStorageApi', 'isListenerAttached'):
        '        return session.handler() != 0;\n',
}

for java in order:
    if java in SKIP: continue
    pkg, simple = java.rsplit('/', 1)
    out = ['package %s;' % pkg.replace('/', '.'), '',
           'import com.vorntechnology.talvo.jniclient.Proxy;',
           'import com.vorntechnology.talvo.jniclient.Session;', '',
           '/** %s of the service, reached through the session (written by tools/stubs.py). */' % simple,
           'public class %s extends Proxy {' % simple,
           '    public %s(Session session, int handle) {' % simple,
           '        super(session, handle);', '    }']
    for name, sig in classes[java]:
        i = 1; params = []
        while sig[i] != ')':
            t, i = jtype(sig, i); params.append(t)
        ret, _ = jtype(sig, i + 1)
        decl = ', '.join('%s a%d' % (t, n) for n, t in enumerate(params))
        body = special.get((java, name))
        if body is None:
            args = ', '.join(('Proxy.handleOf(a%d)' % n) if t.startswith('com.') else 'a%d' % n
                             for n, t in enumerate(params))
            call = 'session.invoke(handle, "%s", new Object[] {%s})' % (name, args)
            if ret == 'void': body = '        %s;\n' % call
            elif ret in BOX: body = '        return (%s) %s;\n' % (BOX[ret], call)
            elif ret.startswith('com.'): body = '        return (%s) session.wrap(%s);\n' % (ret, call)
            else: body = '        return (%s) %s;\n' % (ret, call)
        out.append('')
        out.append('    public %s %s(%s) {' % (ret, name, decl))
        out.append(body.rstrip('\n'))
        out.append('    }')
    out.append('}')
    path = os.path.join(HERE, '..', java + '.java')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, 'w').write('\n'.join(out) + '\n')
    print(path)
