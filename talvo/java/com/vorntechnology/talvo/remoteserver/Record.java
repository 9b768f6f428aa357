package com.vorntechnology.talvo.remoteserver;

import com.vorntechnology.talvo.jniclient.ApiException;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * An entry object: named values, read by getX/isX and changed by setX. An edited entry goes back to its
 * owner through the owner's unlock operation; the entry itself never changes what it came from.
 */
final class Record {
    final String type;
    final Map<String, Object> values = new LinkedHashMap<>();

    Record(String type) {
        this.type = type;
    }

    Record with(String name, Object value) {
        values.put(name, value);
        return this;
    }

    Record copy() {
        Record r = new Record(type);
        r.values.putAll(values);
        return r;
    }

    String text(String name) {
        Object v = values.get(name);
        return v == null ? "" : v.toString();
    }

    int integer(String name) {
        Object v = values.get(name);
        return v instanceof Integer ? (Integer) v : 0;
    }

    double number(String name) {
        Object v = values.get(name);
        return v instanceof Number ? ((Number) v).doubleValue() : 0;
    }

    boolean flag(String name) {
        return Boolean.TRUE.equals(values.get(name));
    }

    /** A getter, a setter or a test of the entry; a value of another type than the one held is refused. */
    Object call(String method, Object[] args) {
        String name;
        if (method.startsWith("get") && args.length == 0) {
            name = alias(method.substring(3));
            if (values.containsKey(name)) {
                return values.get(name);
            }
        } else if (method.startsWith("is") && args.length == 0) {
            name = method.substring(2);
            if (values.containsKey(name)) {
                return values.get(name);
            }
        } else if (method.startsWith("set") && args.length == 1) {
            name = alias(method.substring(3));
            Object old = values.get(name);
            if (old != null && args[0] != null && old.getClass() != args[0].getClass()) {
                throw new ApiException(ApiException.INVALID, "Wrong value for " + name);
            }
            if (!values.containsKey(name)) {
                throw new ApiException(ApiException.INVALID, "No value " + name + " in " + type);
            }
            values.put(name, args[0]);
            return null;
        } else if (method.equals("setPvdbState") && args.length == 0) {
            values.put("PvdbState", 2);  // Time Travel Mode
            return null;
        }
        throw new ApiException(ApiException.INVALID, "No operation " + method + " on " + type);
    }

    private static String alias(String name) {
        return name.equals("FileName") ? "DbFileName" : name;
    }
}
