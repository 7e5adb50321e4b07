<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnCtrlZ9Class::BurnCtrlZ9</name>
    <message>
        <source>This package is encrypted. The burn library takes images as files, and decrypted firmware is never written to disk: burn the plain package instead.
</source>
        <translation>此固件包已加密。烧录库只接受文件形式的镜像，而解密后的固件绝不写入磁盘：请烧录未加密的固件包。
</translation>
    </message>
    <message>
        <source>Failed to create folder.
</source>
        <translation>创建文件夹失败。
</translation>
    </message>
    <message>
        <source>No files can be burned.
</source>
        <translation>没有可烧录的文件。
</translation>
    </message>
    <message>
        <source>Cannot write the SHA-256 file of %1.</source>
        <translation>无法写入 %1 的 SHA-256 文件。</translation>
    </message>
    <message>
        <source>Connecting...Reset the device...
</source>
        <translation>正在连接...请复位设备...
</translation>
    </message>
    <message>
        <source>Connecting...Reset the device...&#13;
</source>
        <translation>正在连接...请复位设备...&#13;
</translation>
    </message>
    <message>
        <source>Burn </source>
        <translation>烧录 </translation>
    </message>
    <message>
        <source> succeeded.
</source>
        <translation> 成功。
</translation>
    </message>
    <message>
        <source> failed.
</source>
        <translation> 失败。
</translation>
    </message>
    <message>
        <source>Start burning </source>
        <translation>开始烧录 </translation>
    </message>
    <message>
        <source>.</source>
        <translation>。</translation>
    </message>
    <message>
        <source>SSB burning ...
</source>
        <translation>SSB 烧录中 ...
</translation>
    </message>
    <message>
        <source>Export started.
</source>
        <translation>开始导出。
</translation>
    </message>
    <message>
        <source>Flash erase succeeded.
</source>
        <translation>Flash 擦除成功。
</translation>
    </message>
    <message>
        <source>Flash export succeeded.
</source>
        <translation>Flash 导出成功。
</translation>
    </message>
    <message>
        <source>Flash export failed.
</source>
        <translation>Flash 导出失败。
</translation>
    </message>
    <message>
        <source>Choose a file to export the flash into.
</source>
        <translation>请选择导出 Flash 的目标文件。
</translation>
    </message>
    <message>
        <source>The export target %1 is a file of the burn; choose another file.
</source>
        <translation>导出目标 %1 是本次烧录所用的文件，请选择其他文件。
</translation>
    </message>
    <message>
        <source>Cannot write into the folder of %1.</source>
        <translation>无法写入 %1 所在的文件夹。</translation>
    </message>
</context>
<context>
    <name>ImageStaging</name>
    <message>
        <source>The image name &quot;%1&quot; is not a file name.</source>
        <translation>镜像名称“%1”不是文件名。</translation>
    </message>
    <message>
        <source>Cannot create the folder %1: %2.</source>
        <translation>无法创建文件夹 %1：%2。</translation>
    </message>
    <message>
        <source>Cannot write the copy %1.</source>
        <translation>无法写入副本 %1。</translation>
    </message>
    <message>
        <source>%1 ends before the image %2 does.</source>
        <translation>%1 在镜像 %2 结束之前就已结束。</translation>
    </message>
</context>
<context>
    <name>BurnLibrary</name>
    <message>
        <source>The GBK code page is not available on this system.</source>
        <translation>本系统没有 GBK 代码页。</translation>
    </message>
    <message>
        <source>The path %1 holds characters that the burn library cannot take (GBK).</source>
        <translation>路径 %1 含有烧录库无法接受的字符（GBK）。</translation>
    </message>
    <message>
        <source>The path %1 holds a &quot;|&quot;, which the burn library takes as a field separator.</source>
        <translation>路径 %1 含有“|”，烧录库会把它当作字段分隔符。</translation>
    </message>
    <message>
        <source>%1 is held by a burn library call that has not returned. Restart the program if this stays.</source>
        <translation>%1 被一个未返回的烧录库调用占用。若一直如此，请重新启动程序。</translation>
    </message>
</context>
</TS>
