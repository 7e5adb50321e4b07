<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>WifiBurnCtrl</name>
    <message>
        <source>compare all file</source>
        <translation>比对所有文件</translation>
    </message>
    <message>
        <source>compare %1 success</source>
        <translation>比对 %1 成功</translation>
    </message>
    <message>
        <source>compare %1 failed</source>
        <translation>比对 %1 失败</translation>
    </message>
    <message>
        <source>Start check hash.</source>
        <translation>开始校验哈希。</translation>
    </message>
    <message>
        <source>No image to check the hash of.</source>
        <translation>没有可校验哈希的镜像。</translation>
    </message>
    <message>
        <source>check hash successful.</source>
        <translation>哈希校验成功。</translation>
    </message>
    <message>
        <source>check hash fail.</source>
        <translation>哈希校验失败。</translation>
    </message>
    <message>
        <source>Read efuse done: %1 bits from start bit 0x%2.</source>
        <translation>读取 eFuse 完成：从起始位 0x%2 读取 %1 位。</translation>
    </message>
    <message>
        <source>Erase all done.</source>
        <translation>全部擦除完成。</translation>
    </message>
    <message>
        <source>Start show version.</source>
        <translation>开始显示版本。</translation>
    </message>
    <message>
        <source>Start export.</source>
        <translation>开始导出。</translation>
    </message>
    <message>
        <source>The device announced %1 bytes for a read-back of %2 bytes.</source>
        <translation>设备为 %2 字节的回读声明了 %1 字节。</translation>
    </message>
    <message>
        <source>The read-back ended %1 bytes short.</source>
        <translation>回读提前结束，缺少 %1 字节。</translation>
    </message>
    <message>
        <source>The read-back would replace %1, an image of this burn.</source>
        <translation>回读将覆盖本次烧写的镜像 %1。</translation>
    </message>
</context>
</TS>
